#include "reports/fabricsheet.h"

#include "analysis/performancedata.h"
#include "data/currentdb.h"
#include "data/datafolder.h"
#include "data/lookup.h"
#include "data/backend.h"
#include "data/session.h"
#include "forms/desktopfiles.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "reports/export.h"
#include "reports/fabriccharts.h"

#include <QAbstractTextDocumentLayout>
#include <QChart>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTextDocument>
#include <cmath>

namespace {

const QStringList SpecificationColumns{
    QStringLiteral("幅宽"), QStringLiteral("类型"), QStringLiteral("密度"), QStringLiteral("沙支"),
    QStringLiteral("原料"), QStringLiteral("重量"), QStringLiteral("组织"), QStringLiteral("说明")};
const QStringList SewingColumns{QStringLiteral("缝线类型"), QStringLiteral("缝线速度"),
                                QStringLiteral("缝线张力"), QStringLiteral("缝线支数"),
                                QStringLiteral("缝线种类"), QStringLiteral("针号")};

// " ORDER BY" the table's stored row order (rowid, or the key on a server).
QString InRowOrder(const QString& table) {
    const QString order = RowIdentity(CurrentDb().database(), table);
    return order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order;
}

QSqlQuery Run(const QString& sql, const QVariantList& params) {
    QSqlQuery q(CurrentDb().database());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(q.lastError().text());
    for (const QVariant& p : params)
        q.addBindValue(p);
    if (!q.exec())
        throw DbError(q.lastError().text());
    return q;
}

SheetTable ReadTable(const QString& table, const QStringList& columns, const QString& keyColumn,
                     const QString& key) {
    QStringList quoted;
    for (const QString& c : columns)
        quoted << QLatin1Char('"') + c + QLatin1Char('"');
    QSqlQuery q = Run(QStringLiteral("SELECT %1 FROM \"%2\" WHERE \"%3\" = ?%4")
                          .arg(quoted.join(u','), table, keyColumn, InRowOrder(table)),
                      {key});
    SheetTable t;
    t.columns = columns;
    while (q.next()) {
        QStringList row;
        for (int i = 0; i < columns.size(); ++i)
            row << q.value(i).toString();
        t.rows << row;
    }
    return t;
}

QString Number(double v) {
    return std::isnan(v) ? QStringLiteral("—") : QString::number(v, 'g', 6);
}

QString TableHtml(const SheetTable& t, const QString& empty) {
    if (t.rows.isEmpty())
        return QStringLiteral("<p>%1</p>").arg(empty.toHtmlEscaped());
    QString html =
        QStringLiteral("<table border='1' cellspacing='0' cellpadding='3' width='100%'><tr>");
    for (const QString& c : t.columns)
        html += QStringLiteral("<th bgcolor='#e8e8e8'>%1</th>").arg(c.toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (const QStringList& row : t.rows) {
        html += QStringLiteral("<tr>");
        for (const QString& v : row)
            html += QStringLiteral("<td>%1</td>").arg(v.toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// Lays the sheet out on the PDF's pages from the top down: blocks of rich text, the
// photograph and the chart, each starting a new page when it does not fit.
class SheetPainter {
public:
    SheetPainter(QPdfWriter& pdf, QPainter& painter, const FabricSheet& sheet)
        : m_pdf(pdf), m_painter(painter), m_sheet(sheet) {
        m_width = pdf.width();
        m_bottom = pdf.height() - footerHeight();
        footer();
    }

    // Rich text across the page's width (or the given width at the given left); tall
    // text goes on over as many pages as it needs.
    void text(const QString& html, double left = 0, double width = -1) {
        QTextDocument doc;
        doc.documentLayout()->setPaintDevice(&m_pdf);
        doc.setDefaultFont(QFont(ReportFontFamily(), 10));
        doc.setDocumentMargin(0);
        doc.setHtml(html);
        doc.setTextWidth(width > 0 ? width : m_width);
        const double height = doc.size().height();
        if (m_y + height > m_bottom && m_y > 0 && height <= m_bottom)
            newPage();
        // A block taller than what is left is cut page by page.
        double shown = 0;
        while (shown < height) {
            const double room = m_bottom - m_y;
            const double part = std::min(room, height - shown);
            m_painter.save();
            m_painter.translate(left, m_y - shown);
            doc.drawContents(&m_painter, QRectF(0, shown, doc.textWidth(), part));
            m_painter.restore();
            shown += part;
            m_y += part;
            if (shown < height)
                newPage();
        }
        m_lastHeight = height;
    }

    void space(double mm) { m_y += mm * m_pdf.resolution() / 25.4; }
    double mm(double v) const { return v * m_pdf.resolution() / 25.4; }
    double y() const { return m_y; }
    void setY(double y) { m_y = y; }
    double width() const { return m_width; }

    void ensure(double height) {
        if (m_y + height > m_bottom)
            newPage();
    }

    void picture(const QImage& image, const QRectF& box) {
        const QSizeF size = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        m_painter.drawImage(QRectF(box.topLeft(), size), image);
    }

    void chart(QChart& chart, double height) {
        ensure(height);
        // Laid out at a screen size and scaled to the page, so fonts keep their
        // proportions to the chart.
        const QSizeF layout(960, 960 * height / m_width);
        m_painter.save();
        m_painter.translate(0, m_y);
        m_painter.scale(m_width / layout.width(), height / layout.height());
        PaintChart(chart, m_painter, QRectF(QPointF(0, 0), layout));
        m_painter.restore();
        m_y += height;
    }

private:
    double footerHeight() const { return m_pdf.resolution() * 0.35; }

    void footer() {
        m_painter.save();
        m_painter.setFont(QFont(ReportFontFamily(), 8));
        const QRectF line(0, m_bottom + footerHeight() * 0.3, m_width, footerHeight() * 0.7);
        m_painter.drawLine(
            QLineF(0, m_bottom + footerHeight() * 0.2, m_width, m_bottom + footerHeight() * 0.2));
        m_painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("面料报告 %1    制表人:%2    日期:%3")
                               .arg(m_sheet.name,
                                    m_sheet.user.isEmpty() ? QStringLiteral("—") : m_sheet.user,
                                    m_sheet.made.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
        m_painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                           QStringLiteral("第 %1 页").arg(++m_page));
        m_painter.restore();
    }

    void newPage() {
        if (!m_pdf.newPage())
            throw DbError(QStringLiteral("无法在 PDF 文件中开始新的一页"));
        m_y = 0;
        footer();
    }

    QPdfWriter& m_pdf;
    QPainter& m_painter;
    const FabricSheet& m_sheet;
    double m_width = 0;
    double m_bottom = 0;
    double m_y = 0;
    double m_lastHeight = 0;
    int m_page = 0;
};

QString MeasurementsHtml(const FabricSheet& s) {
    QString html =
        QStringLiteral("<table border='1' cellspacing='0' cellpadding='3' width='100%'><tr>"
                       "<th bgcolor='#e8e8e8'>测量项目</th><th bgcolor='#e8e8e8'>测量值</th>"
                       "<th bgcolor='#e8e8e8'>标准分数</th><th bgcolor='#e8e8e8'>%1</th>"
                       "<th bgcolor='#e8e8e8'>判断</th></tr>")
            .arg(s.print ? BandCaption(*s.print) : QStringLiteral("范围"));
    const QStringList& names = ProfileMeasurementNames();
    for (int j = 0; j < names.size(); ++j) {
        const bool out = s.print && s.print->outside[std::size_t(j)];
        const QString band =
            s.print && !std::isnan(s.bandLow[j])
                ? Number(s.bandLow[j]) + QStringLiteral(" ~ ") + Number(s.bandHigh[j])
                : QStringLiteral("—");
        html += QStringLiteral("<tr><td>%1</td><td align='right'>%2</td><td align='right'>%3</td>"
                               "<td align='center'>%4</td><td align='center'>%5</td></tr>")
                    .arg(names[j], Number(s.profile[j]),
                         s.print && !std::isnan(s.print->scores[j])
                             ? QString::number(s.print->scores[j], 'f', 2)
                             : QStringLiteral("—"),
                         band, out ? QStringLiteral("<b>超出</b>") : QString());
    }
    return html + QStringLiteral("</table>");
}

} // namespace

FabricSheet ReadFabricSheet(const QString& name, std::optional<qint64> performanceId) {
    FabricSheet s;
    s.name = name;
    s.user = session().UserName;
    s.made = QDateTime::currentDateTime();

    QSqlQuery product = Run(QStringLiteral("SELECT \"编号\", \"文件\", \"说明\", \"ClassID\", "
                                           "\"SubjectID\" FROM \"tblProduct\" WHERE \"名字\" = ? "
                                           "%1 LIMIT 1")
                                .arg(InRowOrder(QStringLiteral("tblProduct"))),
                            {name});
    if (product.next()) {
        s.inCatalogue = true;
        s.number = product.value(0).toString();
        const QString file = product.value(1).toString();
        if (!file.isEmpty())
            s.photoPath = ImageDir() + file;
        s.description = product.value(2).toString();
        const QVariant classId = product.value(3);
        const QVariant subjectId = product.value(4);
        s.material = classId.isNull()
                         ? QString()
                         : LookupText(QStringLiteral("tblClass"), QStringLiteral("原料名称"),
                                      QStringLiteral("id"), classId);
        s.weave = subjectId.isNull()
                      ? QString()
                      : LookupText(QStringLiteral("tblSubject"), QStringLiteral("组织"),
                                   QStringLiteral("id"), subjectId);
    }

    // The measured row: the one asked for, else the first of the name.
    const PerformanceRows fabrics =
        ReadPerformanceRows(CurrentDb().database(), FabricPerformanceTable);
    int at = -1;
    if (performanceId)
        at = fabrics.indexOf(*performanceId);
    for (int i = 0; at < 0 && i < fabrics.count(); ++i)
        if (fabrics.names[i] == name)
            at = i;
    if (at >= 0) {
        s.measured = true;
        s.profile = fabrics.profile.row(at);
        s.fabricClass = fabrics.classes[at];
        const PerformanceRows standard =
            ReadPerformanceRows(CurrentDb().database(), StandardPerformanceTable);
        if (standard.count() >= 2) {
            s.print =
                FabricFingerprint(s.profile, standard.profile, standard.classes, s.fabricClass);
            const MeasurementScale scale = StandardScale(standard.profile);
            s.bandLow = scale.mean + s.print->band.low.cwiseProduct(scale.deviation);
            s.bandHigh = scale.mean + s.print->band.high.cwiseProduct(scale.deviation);
        }
        if (!s.fabricClass.isEmpty())
            s.sewing = ReadTable(QStringLiteral("tbl缝纫工艺"), SewingColumns,
                                 QStringLiteral("缝线类型"), s.fabricClass);
    }
    s.specifications = ReadTable(QStringLiteral("tbl面料规格"), SpecificationColumns,
                                 QStringLiteral("面料名称"), name);
    if (s.sewing.columns.isEmpty())
        s.sewing.columns = SewingColumns;
    return s;
}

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

    QPdfWriter pdf(&file);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(15, 15, 15, 12), QPageLayout::Millimeter);
    pdf.setResolution(300);
    pdf.setTitle(QStringLiteral("面料报告 %1").arg(s.name));
    pdf.setCreator(QStringLiteral("Orlevan"));
    QPainter painter;
    if (!painter.begin(&pdf))
        throw DbError(cannot);
    painter.setRenderHint(QPainter::Antialiasing);
    SheetPainter page(pdf, painter, s);

    page.text(QStringLiteral("<p style='font-size:20pt'><b>面料报告</b></p>"
                             "<p style='font-size:13pt'>%1%2</p>")
                  .arg(s.name.toHtmlEscaped(),
                       s.number.isEmpty()
                           ? QString()
                           : QStringLiteral("(编号 %1)").arg(s.number.toHtmlEscaped())));
    page.space(3);

    // The catalogue entry with the photograph beside it.
    const double top = page.y();
    const QImage photo = s.photoPath.isEmpty() ? QImage() : QImageReader(s.photoPath).read();
    const double photoWidth = photo.isNull() ? 0 : page.mm(55);
    QString entry = QStringLiteral("<p><b>面料信息</b></p>");
    if (s.inCatalogue)
        entry += QStringLiteral("<table border='1' cellspacing='0' cellpadding='3' width='100%'>"
                                "<tr><td width='22%' bgcolor='#e8e8e8'>编号</td><td>%1</td></tr>"
                                "<tr><td bgcolor='#e8e8e8'>名字</td><td>%2</td></tr>"
                                "<tr><td bgcolor='#e8e8e8'>原料</td><td>%3</td></tr>"
                                "<tr><td bgcolor='#e8e8e8'>组织</td><td>%4</td></tr>"
                                "<tr><td bgcolor='#e8e8e8'>说明</td><td>%5</td></tr></table>")
                     .arg(s.number.toHtmlEscaped(), s.name.toHtmlEscaped(),
                          s.material.toHtmlEscaped(), s.weave.toHtmlEscaped(),
                          s.description.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
    else
        entry += QStringLiteral("<p>这块面料不在面料目录(tblProduct)中。</p>");
    page.text(entry, 0, page.width() - (photoWidth > 0 ? photoWidth + page.mm(5) : 0));
    if (!photo.isNull()) {
        page.picture(photo, QRectF(page.width() - photoWidth, top, photoWidth, page.mm(45)));
        page.setY(std::max(page.y(), top + page.mm(45)));
    }
    page.space(5);

    if (!s.measured) {
        page.text(QStringLiteral(
            "<p><b>性能测量值</b></p><p>这块面料尚无性能测量数据(tbl织物性能)。</p>"));
    } else {
        const QString cls = s.fabricClass.isEmpty() ? QStringLiteral("尚未分类") : s.fabricClass;
        page.text(QStringLiteral("<p><b>性能测量值</b>  类别:%1</p>").arg(cls.toHtmlEscaped()));
        if (s.print) {
            page.space(2);
            std::unique_ptr<QChart> chart = NewFingerprintChart(*s.print, s.name);
            page.chart(*chart, page.mm(95));
            page.space(3);
        }
        page.text(MeasurementsHtml(s));
    }
    page.space(6);
    page.text(QStringLiteral("<p><b>面料规格</b></p>") +
              TableHtml(s.specifications, QStringLiteral("没有这块面料的规格记录(tbl面料规格)。")));
    page.space(6);
    page.text(
        QStringLiteral("<p><b>缝纫工艺</b>  %1</p>")
            .arg(s.fabricClass.isEmpty() ? QStringLiteral("(面料尚未分类)")
                                         : QStringLiteral("类别 %1").arg(s.fabricClass)) +
        TableHtml(s.sewing, s.fabricClass.isEmpty()
                                ? QStringLiteral("面料分类之后才有对应的缝纫工艺。")
                                : QStringLiteral("没有这一类别的缝纫工艺记录(tbl缝纫工艺)。")));

    if (!painter.end() || file.error() != QFileDevice::NoError)
        throw DbError(cannot);
    file.close();
    written = true;
}

void WriteFabricSheetFor(const QString& name, std::optional<qint64> performanceId) {
    const FabricSheet sheet = ReadFabricSheet(name, performanceId);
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
