#include "reports/fabricsheet.h"

#include "data/session.h"
#include "data/valuetypes.h"
#include "forms/desktopfiles.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "reports/fabriccharts.h"
#include "reports/pdfproperties.h"

#include <QAbstractTextDocumentLayout>
#include <QChart>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>
#include <QTextTable>
#include <QUrl>
#include <cmath>

namespace {

// A measurement as stored: the shortest text that reads back as the same number.
QString Number(double v) {
    return std::isnan(v) ? QStringLiteral("—") : QString::fromLatin1(ExactText(v));
}

QString Escaped(const QString& text) {
    // Line breaks of any kind stay line breaks.
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    html.replace(u'\r', QStringLiteral("<br>"));
    html.replace(u'\n', QStringLiteral("<br>"));
    return html;
}

const QString TableStart = QStringLiteral(
    "<table border='1' cellspacing='0' cellpadding='2' width='100%' style='border-collapse:"
    "collapse; border-color:#808080'>");

QString TableHtml(const SheetTable& t, const QString& empty) {
    if (t.rows.isEmpty())
        return QStringLiteral("<p>%1</p>").arg(empty.toHtmlEscaped());
    QString html = TableStart + QStringLiteral("<thead><tr>");
    for (const QString& c : t.columns)
        html += QStringLiteral("<th bgcolor='#e8e8e8'>%1</th>").arg(c.toHtmlEscaped());
    html += QStringLiteral("</tr></thead>");
    for (const QStringList& row : t.rows) {
        html += QStringLiteral("<tr>");
        for (const QString& v : row)
            html += QStringLiteral("<td>%1</td>").arg(Escaped(v));
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// A heading: kept on one page with what follows it (see HeadingAtPageEnd). Headings
// are the bold paragraphs that begin with one of these texts, counted in order.
const QStringList HeadingTexts{QStringLiteral("说明"), QStringLiteral("性能测量值"),
                               QStringLiteral("缝纫工艺"), QStringLiteral("面料规格")};
const QString ChartName = QStringLiteral("sheet:fingerprint");
const QString PhotoName = QStringLiteral("sheet:photo");

class Headings {
public:
    explicit Headings(const QSet<int>& breakBefore) : m_breakBefore(breakBefore) {}
    QString operator()(const QString& text, const QString& more = QString()) {
        const bool newPage = m_breakBefore.contains(m_count++);
        return QStringLiteral("<p style='margin-top:6px; margin-bottom:2px;%3'><b "
                              "style='font-size:11pt'>%1</b>%2</p>")
            .arg(text.toHtmlEscaped(),
                 more.isEmpty() ? QString() : QStringLiteral("  ") + more.toHtmlEscaped(),
                 newPage ? QStringLiteral(" page-break-before:always") : QString());
    }

private:
    const QSet<int>& m_breakBefore;
    int m_count = 0;
};

bool IsHeading(const QTextBlock& b) {
    if (b.begin() == b.end() || b.begin().fragment().charFormat().fontWeight() < QFont::Bold)
        return false;
    for (const QString& h : HeadingTexts)
        if (b.text().startsWith(h))
            return true;
    return false;
}

// The pictures of the sheet: the photograph from the document's resources, and the
// fingerprint drawn as vectors and text at its place, laid out at the size it is printed,
// so its text has the size it says.
class SheetPictures : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    SheetPictures(QChart* chart, double dotsPerMm) : m_chart(chart), m_dotsPerMm(dotsPerMm) {}
    // The printed size of a picture, in the page's dots.
    void setSize(const QString& name, QSizeF size) { m_sizes.insert(name, size); }
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        return m_sizes.value(format.toImageFormat().name());
    }
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                    const QTextFormat& format) override {
        const QString name = format.toImageFormat().name();
        if (name != ChartName) {
            const QImage image =
                doc->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
            if (!image.isNull())
                painter->drawImage(rect, image);
            return;
        }
        if (!m_chart)
            return;
        // The scene's fonts are sized for the screen's dots per inch: laid out at the
        // printed size in those dots, a point stays a point on paper.
        const double screen = QGuiApplication::primaryScreen()
                                  ? QGuiApplication::primaryScreen()->logicalDotsPerInchY()
                                  : 96.0;
        const QSizeF layout = rect.size() / m_dotsPerMm / 25.4 * screen;
        painter->save();
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / layout.width(), rect.height() / layout.height());
        PaintChart(*m_chart, *painter, QRectF(QPointF(0, 0), layout));
        painter->restore();
    }

private:
    QChart* m_chart;
    double m_dotsPerMm;
    QHash<QString, QSizeF> m_sizes;
};

QString MeasurementsHtml(const FabricSheet& s) {
    const QString band = s.print ? BandCaption(*s.print) : QStringLiteral("范围");
    QString html =
        TableStart +
        QStringLiteral(
            "<thead><tr><th bgcolor='#e8e8e8'>测量项目</th><th bgcolor='#e8e8e8'>名称</th>"
            "<th bgcolor='#e8e8e8'>单位</th><th bgcolor='#e8e8e8'>测量值</th>"
            "<th bgcolor='#e8e8e8'>标准分数</th><th bgcolor='#e8e8e8'>%1</th>"
            "<th bgcolor='#e8e8e8'>超出(偏离均值的标准差数)</th></tr></thead>")
            .arg(band.toHtmlEscaped());
    for (int j = 0; j < ProfileMeasurementCount; ++j) {
        const MeasurementInfo& m = ProfileMeasurements()[std::size_t(j)];
        const bool out = s.print && s.print->outside[std::size_t(j)];
        const QString range = s.print && !std::isnan(s.bandLow[j])
                                  ? QString::number(s.bandLow[j], 'g', 4) + QStringLiteral(" ~ ") +
                                        QString::number(s.bandHigh[j], 'g', 4)
                                  : QStringLiteral("—");
        const QString score = s.print && !std::isnan(s.print->scores[j])
                                  ? QString::number(s.print->scores[j], 'f', 2)
                                  : QStringLiteral("—");
        html +=
            QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td align='right'>%4</td>"
                           "<td align='right'>%5</td><td align='center'>%6</td>"
                           "<td align='center'>%7</td></tr>")
                .arg(
                    m.column, MeasurementTitle(j).toHtmlEscaped(), m.unit.toHtmlEscaped(),
                    Number(s.profile[j]), score, range,
                    out ? QStringLiteral("<b>超出 %1</b>").arg(DepartureText(s.print->departure[j]))
                        : QString());
    }
    return html + QStringLiteral("</table>");
}

// The layout of a long document goes on in steps while the event loop runs, and a block
// not reached yet has no lines; asking where each block lies lays it out now.
void LayOutWhole(QTextDocument& doc) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        doc.documentLayout()->blockBoundingRect(b);
}

// Every table of the document, nested ones too.
void CollectTables(QTextFrame* frame, QList<QTextTable*>& tables) {
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            tables << table;
        CollectTables(child, tables);
    }
}

// Closes the border of each table that runs on past the foot of the page [top, end):
// a line under the last row wholly on the page, and nothing of the next row's borders
// below it (the layout draws those down to the page's edge). The painter draws in the
// document's coordinates.
void CloseTablesAtPageFoot(QTextDocument& doc, QPainter& painter, double top, double end) {
    QList<QTextTable*> tables;
    CollectTables(doc.rootFrame(), tables);
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    for (QTextTable* t : tables) {
        const QRectF box = layout->frameBoundingRect(t);
        if (!(box.top() < end && box.bottom() > end))
            continue;
        const double padding = t->format().cellPadding() * painter.device()->logicalDpiY() / 96.0;
        double last = -1;
        for (int r = 0; r < t->rows(); ++r) {
            double rowTop = 1e300;
            double rowBottom = -1;
            for (int c = 0; c < t->columns(); ++c) {
                const QTextTableCell cell = t->cellAt(r, c);
                rowTop = std::min(
                    rowTop, layout->blockBoundingRect(cell.firstCursorPosition().block()).top());
                rowBottom =
                    std::max(rowBottom,
                             layout->blockBoundingRect(cell.lastCursorPosition().block()).bottom());
            }
            if (rowTop >= top && rowBottom + padding <= end)
                last = std::max(last, rowBottom + padding);
        }
        if (last < 0)
            continue;
        const double pen = painter.device()->logicalDpiY() / 96.0;
        painter.fillRect(
            QRectF(box.left() - 2 * pen, last + pen / 2, box.width() + 4 * pen, end - last),
            Qt::white);
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), pen));
        painter.drawLine(QLineF(box.left(), last, box.right(), last));
    }
}

// The first heading (its count) that ends a page without what it heads; -1 for none.
int HeadingAtPageEnd(QTextDocument& doc) {
    const double pageHeight = doc.pageSize().height();
    int count = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (!IsHeading(b))
            continue;
        const int heading = count++;
        const QTextBlock next = b.next();
        if (!next.isValid())
            continue;
        const QRectF here = doc.documentLayout()->blockBoundingRect(b);
        // What follows: the next block's first line (in a table: its first cell's).
        const QRectF then = doc.documentLayout()->blockBoundingRect(next);
        const QTextLayout* layout = next.layout();
        const double followEnd =
            then.top() + (layout && layout->lineCount() > 0
                              ? layout->lineAt(0).y() + layout->lineAt(0).height()
                              : then.height());
        if (int(here.top() / pageHeight) != int((followEnd - 1) / pageHeight))
            return heading;
    }
    return -1;
}

} // namespace

namespace {

// The sheet as one document paginated on pages of the size given; headings counted in
// breakBefore begin a page.
std::unique_ptr<QTextDocument> NewSheetDocument(const FabricSheet& s, QPaintDevice& device,
                                                QSizeF page, QChart* chart,
                                                const QSet<int>& breakBefore) {
    auto doc = std::make_unique<QTextDocument>();
    doc->documentLayout()->setPaintDevice(&device);
    doc->setDefaultFont(QFont(ReportFontFamily(), 9));
    doc->setDocumentMargin(0);
    doc->setPageSize(page);
    doc->setDefaultStyleSheet(
        QStringLiteral("th { font-weight: bold; } td, th { font-size: 8pt; }"));
    const double dotsPerMm = device.logicalDpiX() / 25.4;
    // Every picture, the photograph and the chart, is drawn by the sheet's own handler:
    // the document is complete once its text is set, and is never changed after.
    auto* pictures = new SheetPictures(chart, dotsPerMm);
    pictures->setParent(doc.get());
    doc->documentLayout()->registerHandler(QTextFormat::ImageObject, pictures);
    Headings Heading(breakBefore);

    // The header: the entry on the left, its photograph beside it.
    const QImage photo = s.photoPath.isEmpty() ? QImage() : QImageReader(s.photoPath).read();
    if (!photo.isNull())
        doc->addResource(QTextDocument::ImageResource, QUrl(PhotoName), photo);
    const QString cls = s.fabricClass.isEmpty() ? QStringLiteral("尚未分类")
                                                : QStringLiteral("%1(本类 %2 块标准面料)")
                                                      .arg(s.fabricClass)
                                                      .arg(s.print ? s.print->classRows : 0);
    const auto row = [](const QString& name, const QString& value) {
        return QStringLiteral("<tr><td width='18%' bgcolor='#e8e8e8'>%1</td><td>%2</td></tr>")
            .arg(name, value.isEmpty() ? QStringLiteral("—") : value.toHtmlEscaped());
    };
    QString entry =
        TableStart + row(QStringLiteral("编号"), s.number) + row(QStringLiteral("名字"), s.name) +
        row(QStringLiteral("原料"), s.material) + row(QStringLiteral("组织"), s.weave) +
        row(QStringLiteral("类别"), cls) + row(QStringLiteral("数据库"), s.database) +
        row(QStringLiteral("打印日期"), s.made.toString(QStringLiteral("yyyy-MM-dd HH:mm"))) +
        row(QStringLiteral("打印人"), s.user) + QStringLiteral("</table>");
    if (!s.inCatalogue)
        entry += QStringLiteral("<p>这块面料不在面料目录(tblProduct)中。</p>");
    const double photoWidth = 50 * dotsPerMm;
    if (!photo.isNull())
        pictures->setSize(PhotoName,
                          QSizeF(photoWidth, photoWidth * photo.height() / photo.width()));
    pictures->setSize(ChartName, QSizeF(page.width(), 72 * dotsPerMm));
    const QString photoCell =
        photo.isNull()
            ? QString()
            : QStringLiteral("<td width='30%' valign='top' align='right'><img src='%1'></td>")
                  .arg(PhotoName);
    QString html = QStringLiteral("<p style='margin:0'><b style='font-size:17pt'>面料报告</b>"
                                  "<span style='font-size:13pt'>  %1</span></p>")
                       .arg(s.name.toHtmlEscaped()) +
                   QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0'><tr><td "
                                  "valign='top'>%1</td>%2</tr></table>")
                       .arg(entry, photoCell);
    if (s.inCatalogue && !s.description.isEmpty()) {
        // One paragraph per line, so that a page ends between them.
        html += Heading(QStringLiteral("说明"));
        const QStringList lines = QString(s.description)
                                      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                      .replace(u'\r', u'\n')
                                      .split(u'\n');
        for (const QString& line : lines)
            html += QStringLiteral("<p style='margin:0'>%1</p>")
                        .arg(line.isEmpty() ? QStringLiteral("&nbsp;") : line.toHtmlEscaped());
    }

    if (!s.measured) {
        html += Heading(QStringLiteral("性能测量值")) +
                QStringLiteral("<p>这块面料尚无性能测量数据(tbl织物性能)。</p>");
    } else {
        html += Heading(QStringLiteral("性能测量值"), QStringLiteral("类别:") + cls) +
                MeasurementsHtml(s);
        if (s.print) {
            html += QStringLiteral("<p><img src='%1'></p>").arg(ChartName) +
                    QStringLiteral("<p style='font-size:8pt'>%1</p>")
                        .arg(BandMeaning(*s.print).toHtmlEscaped());
        }
    }
    html += Heading(QStringLiteral("缝纫工艺"),
                    s.fabricClass.isEmpty() ? QStringLiteral("(面料尚未分类)")
                                            : QStringLiteral("类别 %1").arg(s.fabricClass)) +
            TableHtml(s.sewing, s.fabricClass.isEmpty()
                                    ? QStringLiteral("面料分类之后才有对应的缝纫工艺。")
                                    : QStringLiteral("没有这一类别的缝纫工艺记录(tbl缝纫工艺)。"));
    html += Heading(QStringLiteral("面料规格")) +
            TableHtml(s.particulars, QStringLiteral("没有这块面料的规格记录(tbl面料规格)。"));
    doc->setHtml(html);
    LayOutWhole(*doc);
    return doc;
}

} // namespace

void WriteFabricSheetPdf(const FabricSheet& s, const QString& path) {
    const QString cannot = QStringLiteral("无法写入文件 %1,请换一个文件夹或文件名再试")
                               .arg(QDir::toNativeSeparators(path));
    // A new data sheet is for the user alone, as the exported list is.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw DbError(cannot + QStringLiteral("(%1)").arg(file.errorString()));
    bool written = false;
    struct RemoveUnlessWritten {
        QFile& f;
        bool& done;
        ~RemoveUnlessWritten() {
            if (!done)
                f.remove();
        }
    } guard{file, written};

    {
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(14, 12, 14, 10), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("面料报告 %1").arg(s.name));
        pdf.setCreator(QStringLiteral("Orlevan"));
        QPainter painter;
        if (!painter.begin(&pdf))
            throw DbError(cannot);
        painter.setRenderHint(QPainter::Antialiasing);

        const double footer = pdf.resolution() * 0.3;
        const QSizeF page(pdf.width(), pdf.height() - footer);
        std::unique_ptr<QChart> chart;
        if (s.print) {
            chart = NewFingerprintChart(*s.print, s.name, true);
            SetChartTextSize(*chart, 9); // category labels a point smaller: 8 points on paper
            chart->setTitleFont(QFont(ReportFontFamily(), 10, QFont::Bold));
            chart->setMargins(QMargins(2, 2, 2, 2));
        }
        // Laid out again with a page break before each heading left at a page's foot.
        QSet<int> breakBefore;
        std::unique_ptr<QTextDocument> doc;
        for (int pass = 0;; ++pass) {
            doc = NewSheetDocument(s, pdf, page, chart.get(), breakBefore);
            const int alone = HeadingAtPageEnd(*doc);
            if (alone < 0 || pass >= 8)
                break;
            breakBefore.insert(alone);
        }
        const int pages = doc->pageCount();
        for (int i = 0; i < pages; ++i) {
            if (i > 0 && !pdf.newPage())
                throw DbError(QStringLiteral("无法在 PDF 文件中开始新的一页"));
            // The page's part of the document: whole lines, as the layout put them. The
            // layout draws every line that touches the rectangle, so the rectangle stops a
            // dot short of both page edges: a line that begins the next page (or ends the
            // one before) is not written on this one, out of sight, as well.
            painter.save();
            painter.translate(0, -i * page.height());
            painter.setClipRect(QRectF(0, i * page.height(), page.width(), page.height()));
            doc->drawContents(&painter,
                              QRectF(0, i * page.height() + 1, page.width(), page.height() - 2));
            CloseTablesAtPageFoot(*doc, painter, i * page.height(), (i + 1) * page.height());
            painter.restore();
            painter.save();
            painter.setFont(QFont(ReportFontFamily(), 7));
            painter.setPen(QColor(0x40, 0x40, 0x40));
            const QRectF line(0, page.height() + footer * 0.35, page.width(), footer * 0.65);
            painter.drawLine(QLineF(0, page.height() + footer * 0.25, page.width(),
                                    page.height() + footer * 0.25));
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("面料报告 %1    打印人:%2    日期:%3")
                                 .arg(s.name, s.user.isEmpty() ? QStringLiteral("—") : s.user,
                                      s.made.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
            painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                             QStringLiteral("第 %1 页,共 %2 页").arg(i + 1).arg(pages));
            painter.restore();
        }
        if (!painter.end() || file.error() != QFileDevice::NoError)
            throw DbError(cannot);
    }
    file.close();
    SetPdfProperties(
        path, {QStringLiteral("面料报告 %1").arg(s.name), s.user,
               QStringLiteral("面料 %1 的性能、缝纫工艺与规格(数据库:%2)").arg(s.name, s.database),
               QStringLiteral("Orlevan")});
    written = true;
}

void WriteFabricSheetFor(clsCurrentDb& db, const Session& session, const QString& name,
                         std::optional<qint64> performanceId) {
    FabricSheet sheet = ReadFabricSheet(db, name, performanceId);
    sheet.user = session.userName();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString proposed = QDir(folder).filePath(
        QStringLiteral("面料报告-%1.pdf")
            .arg(FileNameSafe(name.isEmpty() ? QStringLiteral("未命名") : name)));
    for (;;) {
        QString path = Dialogs().saveFile(QStringLiteral("保存面料报告"),
                                          QStringLiteral("PDF 文件 (*.pdf)"), proposed);
        if (path.isEmpty())
            return;
        if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
            path += QStringLiteral(".pdf");
        try {
            WriteFabricSheetPdf(sheet, path);
        } catch (const DbError& e) {
            ShowMsg(e.text(), 64);
            proposed = path;
            continue;
        }
        OpenWithDesktopProgram(
            path, QStringLiteral("application/pdf"),
            QStringLiteral("没有找到能打开 PDF 文件的程序。面料报告已写入文件:\n%1"));
        return;
    }
}

#include "fabricsheet.moc"
