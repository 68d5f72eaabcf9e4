#include "reports/fabriccharts.h"

#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QGraphicsLayout>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

QFont ChartFont(int pointSize, bool bold = false) {
    QFont font(ReportFontFamily(), pointSize);
    font.setBold(bold);
    return font;
}

void SetAxisFonts(QAbstractAxis* axis) {
    axis->setLabelsFont(ChartFont(8));
    axis->setTitleFont(ChartFont(9));
}

} // namespace

QString ChartTitle(const QString& title, const QString& line) {
    // Two paragraphs, so the second line keeps its own height under the first.
    return QStringLiteral("<p style='margin:0'>%1</p><p style='margin:0; font-size:9pt; "
                          "font-weight:normal'>%2</p>")
        .arg(title.toHtmlEscaped(), line.toHtmlEscaped());
}

QString ReportFontFamily() {
    // AR PL UMing CN is what 宋体 maps to here; it also gives PDF files a correct text
    // layer, which the Noto CJK faces do not with this Qt.
    return QStringLiteral("AR PL UMing CN");
}

QString FingerprintSummary(const Fingerprint& f) {
    int shown = 0;
    for (Eigen::Index j = 0; j < f.scores.size(); ++j)
        if (!std::isnan(f.scores[j]) && !std::isnan(f.band.low[j]))
            ++shown;
    const QString outside =
        QStringLiteral("%1 项测量值中有 %2 项超出").arg(shown).arg(f.outsideCount);
    if (f.fabricClass.isEmpty())
        return QStringLiteral("尚未分类:与全部 %1 块标准面料比较,%2全部标准面料的范围")
            .arg(f.band.rows)
            .arg(outside);
    if (!f.classBand)
        return QStringLiteral(
                   "类别 %1:标准面料中没有这一类别,与全部 %2 块标准面料比较,%3全部标准面料的范围")
            .arg(f.fabricClass)
            .arg(f.band.rows)
            .arg(outside);
    return QStringLiteral("类别 %1:%2本类别 %3 块标准面料的范围")
        .arg(f.fabricClass, outside)
        .arg(f.band.rows);
}

QString BandCaption(const Fingerprint& f) {
    return f.classBand ? QStringLiteral("类别 %1 的范围").arg(f.fabricClass)
                       : QStringLiteral("全部标准面料的范围");
}

std::unique_ptr<QChart> NewFingerprintChart(const Fingerprint& f, const QString& fabricName) {
    auto chart = std::make_unique<QChart>();
    chart->setTitle(
        ChartTitle(fabricName + QStringLiteral(" 的性能指纹图"), FingerprintSummary(f)));
    chart->setTitleFont(ChartFont(12, true));
    chart->legend()->setFont(ChartFont(9));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    chart->setBackgroundRoundness(0);

    const QStringList& names = ProfileMeasurementNames();
    const int n = int(f.scores.size());

    // The band behind: a ribbon from each measurement's low to its high.
    auto* upper = new QLineSeries(chart.get());
    auto* lower = new QLineSeries(chart.get());
    double low = -1.0;
    double high = 1.0;
    for (int j = 0; j < n; ++j) {
        if (std::isnan(f.band.low[j]))
            continue;
        upper->append(j, f.band.high[j]);
        lower->append(j, f.band.low[j]);
        low = std::min(low, f.band.low[j]);
        high = std::max(high, f.band.high[j]);
    }
    auto* band = new QAreaSeries(upper, lower);
    band->setName(BandCaption(f));
    band->setColor(QColor(0x9e, 0xc8, 0xe6, 170));
    band->setBorderColor(QColor(0x56, 0x8f, 0xbf));
    band->setPen(QPen(QColor(0x56, 0x8f, 0xbf), 1));
    chart->addSeries(band);

    // The fabric as one line, broken where a value is missing.
    const QPen fabricPen(QColor(0x1a, 0x1a, 0x1a), 2.5);
    QList<QLineSeries*> pieces;
    QLineSeries* piece = nullptr;
    auto* within = new QScatterSeries(chart.get());
    auto* outside = new QScatterSeries(chart.get());
    for (int j = 0; j < n; ++j) {
        const double s = f.scores[j];
        if (std::isnan(s)) {
            piece = nullptr;
            continue;
        }
        if (!piece) {
            piece = new QLineSeries(chart.get());
            piece->setPen(fabricPen);
            pieces << piece;
        }
        piece->append(j, s);
        (f.outside[std::size_t(j)] ? outside : within)->append(j, s);
        low = std::min(low, s);
        high = std::max(high, s);
    }
    for (QLineSeries* p : pieces)
        chart->addSeries(p);
    within->setName(fabricName.isEmpty() ? QStringLiteral("本面料") : fabricName);
    within->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    within->setMarkerSize(8);
    within->setColor(QColor(0x1a, 0x1a, 0x1a));
    within->setBorderColor(QColor(0x1a, 0x1a, 0x1a));
    chart->addSeries(within);
    outside->setName(QStringLiteral("超出范围(%1 项)").arg(f.outsideCount));
    outside->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    outside->setMarkerSize(12);
    outside->setColor(QColor(0xd5, 0x2b, 0x1e));
    outside->setBorderColor(QColor(0x80, 0x10, 0x08));
    chart->addSeries(outside);

    // The axes: one category per measurement, standard scores upward.
    auto* x = new QCategoryAxis(chart.get());
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (int j = 0; j < n && j < names.size(); ++j)
        x->append(names[j], j);
    x->setRange(-0.5, n - 0.5);
    x->setTitleText(QStringLiteral("测量项目(-1 经向,-2 纬向)"));
    x->setGridLineVisible(true);
    SetAxisFonts(x);
    auto* y = new QValueAxis(chart.get());
    y->setRange(std::floor(low - 0.5), std::ceil(high + 0.5));
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickInterval(high - low > 12 ? 2.0 : 1.0);
    y->setTickAnchor(0.0);
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setTitleText(QStringLiteral("标准分数(相对全部标准面料)"));
    SetAxisFonts(y);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    // The line's pieces and the band's two edges need no legend entries of their own.
    for (QLineSeries* p : pieces)
        for (QLegendMarker* m : chart->legend()->markers(p))
            m->setVisible(false);
    return chart;
}

QColor ClassColour(int fabricClass) {
    // Okabe and Ito's colours, which stay apart for colour-blind eyes and, with the
    // shapes, in grey print.
    static const QColor colours[8] = {QColor(0x99, 0x99, 0x99), QColor(0xe6, 0x9f, 0x00),
                                      QColor(0x56, 0xb4, 0xe9), QColor(0x00, 0x9e, 0x73),
                                      QColor(0xf0, 0xe4, 0x42), QColor(0x00, 0x72, 0xb2),
                                      QColor(0xd5, 0x5e, 0x00), QColor(0xcc, 0x79, 0xa7)};
    return colours[std::clamp(fabricClass, 0, 7)];
}

QScatterSeries::MarkerShape ClassMarkerShape(int fabricClass) {
    static const QScatterSeries::MarkerShape shapes[8] = {
        QScatterSeries::MarkerShapeCircle,           QScatterSeries::MarkerShapeCircle,
        QScatterSeries::MarkerShapeRectangle,        QScatterSeries::MarkerShapeTriangle,
        QScatterSeries::MarkerShapeRotatedRectangle, QScatterSeries::MarkerShapeStar,
        QScatterSeries::MarkerShapePentagon,         QScatterSeries::MarkerShapeRectangle};
    return shapes[std::clamp(fabricClass, 0, 7)];
}

QString ClassCaption(int fabricClass) {
    return fabricClass >= 1 && fabricClass <= 7 ? QStringLiteral("类别 %1").arg(fabricClass)
                                                : QStringLiteral("未分类");
}

void PaintChart(QChart& chart, QPainter& painter, const QRectF& target) {
    if (QGraphicsScene* shown = chart.scene()) {
        shown->render(&painter, target, chart.sceneBoundingRect());
        return;
    }
    QGraphicsScene scene;
    scene.addItem(&chart);
    // The legend and axes lay themselves out in posted events, and a legend first laid
    // out small keeps its shortened texts: lay it out at the size it is drawn, twice.
    for (int pass = 0; pass < 2; ++pass) {
        chart.setGeometry(QRectF(QPointF(0, 0), target.size() + QSizeF(pass ? 0 : 1, 0)));
        QCoreApplication::sendPostedEvents();
    }
    scene.render(&painter, target, chart.sceneBoundingRect());
    scene.removeItem(&chart);
}

QImage RenderChart(QChart& chart, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintChart(chart, painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

void WriteChartFile(QChart& chart, const QString& path, QSize pixelSize) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString cannot = QStringLiteral("无法写入文件 %1,请换一个文件夹或文件名再试")
                               .arg(QDir::toNativeSeparators(path));
    if (suffix == QLatin1String("pdf")) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw DbError(cannot + QStringLiteral("(") + file.errorString() + QStringLiteral(")"));
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setTitle(chart.title());
        pdf.setCreator(QStringLiteral("Orlevan"));
        QPainter painter;
        if (!painter.begin(&pdf))
            throw DbError(cannot);
        // Laid out at screen size and scaled up to fill the page, so fonts keep their
        // proportions to the chart.
        const QSizeF page(pdf.width(), pdf.height());
        const QSizeF size = QSizeF(pixelSize).scaled(page, Qt::KeepAspectRatio);
        painter.scale(size.width() / pixelSize.width(), size.height() / pixelSize.height());
        PaintChart(chart, painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
        if (!painter.end() || file.error() != QFileDevice::NoError) {
            file.remove();
            throw DbError(cannot);
        }
        return;
    }
    const QImage image = RenderChart(chart, pixelSize);
    if (!image.save(path, "PNG"))
        throw DbError(cannot);
}

void SaveChartAs(QChart& chart, const QString& proposedName, QSize pixelSize) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path = Dialogs().saveFile(QStringLiteral("保存图表"),
                                      QStringLiteral("PNG 图片 (*.png);;PDF 文件 (*.pdf)"),
                                      QDir(folder).filePath(proposedName + QStringLiteral(".png")));
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("pdf"))
        path += QStringLiteral(".png");
    Guarded([&] {
        WriteChartFile(chart, path, pixelSize);
        ShowMsg(QStringLiteral("图表已保存到 %1").arg(QDir::toNativeSeparators(path)), 64);
    });
}
