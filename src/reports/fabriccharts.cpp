/*
 * Puts a fabric's Fingerprint into words and into a chart, draws the markers of the fabric
 * classes, and writes charts out as PNG or PDF. NewFingerprintChart takes its title from the same
 * summary and clip note that FingerprintDescription uses, so picture and text agree. A NaN stands
 * for a missing score or band and is skipped or worded as such, while a score beyond
 * FingerprintScoreLimit is drawn at the limit and its real size given in the texts. Saving runs
 * from SaveChartAs through WriteChartFile to PaintChart, which lays out a chart that is in no
 * scene before drawing it. The chart title is HTML made by ChartTitle, and ChartPlainTitle depends
 * on its paragraph structure.
 */
#include "reports/fabriccharts.h"

#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "reports/pdfproperties.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QTransform>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

QFont ChartFont(int pointSize, bool bold = false) {
    QFont font(ReportFontFamily(), pointSize);
    font.setBold(bold);
    return font;
}

const QColor ChartTextColour(0x20, 0x20, 0x20);

// Where the chart draws a score. A NaN comes through std::clamp unchanged, so callers test for it
// first.
double Clipped(double score) {
    return std::clamp(score, -FingerprintScoreLimit, FingerprintScoreLimit);
}

// True only where Clipped moves the score: a score exactly at the limit is not clipped, an
// infinity is, and a NaN counts as missing rather than clipped.
bool IsClipped(double score) {
    return std::isfinite(score) ? std::abs(score) > FingerprintScoreLimit : !std::isnan(score);
}

// Fewer decimals as the score grows, so that labels stay short: 3.14159 gives 3.14, 123.456 gives
// 123.5, and 2500000 gives 2.5e+06. An infinity fails the first comparison and takes the last
// form.
QString ScoreText(double score) {
    return std::abs(score) < 1e6 ? QString::number(score, 'f', std::abs(score) < 100 ? 2 : 1)
                                 : QString::number(score, 'g', 3);
}

// An axis label of measurement j: its column over its name, the name in lines of at most
// three characters so that sixteen fit side by side.
QString AxisLabel(int j) {
    const MeasurementInfo& m = ProfileMeasurements()[std::size_t(j)];
    // A name of five characters breaks after the second, into two and three; one of three or fewer
    // stays on a single line. The break is a tag because the axis reads its labels as HTML.
    const QString name =
        m.name.size() > 3 ? m.name.left(2) + QStringLiteral("<br>") + m.name.mid(2) : m.name;
    return m.column + QStringLiteral("<br>") + name;
}

} // namespace

// The chart reads its title as HTML, so each text is escaped: a fabric name with < or & in it
// would otherwise be taken as markup. An empty line adds no paragraph, so callers can pass a note
// that may be empty. The title must stay the first paragraph, as ChartPlainTitle reads that one
// back.
QString ChartTitle(const QString& title, const QStringList& lines) {
    // Paragraphs, so each line under the title keeps its own height.
    QString html = QStringLiteral("<p style='margin:0'>%1</p>").arg(title.toHtmlEscaped());
    for (const QString& line : lines)
        if (!line.isEmpty())
            html += QStringLiteral("<p style='margin:0; font-size:9pt; font-weight:normal'>%1</p>")
                        .arg(line.toHtmlEscaped());
    return html;
}

QString ChartTitle(const QString& title, const QString& line) {
    return ChartTitle(title, QStringList{line});
}

QString ReportFontFamily() {
    // AR PL UMing CN is what 宋体 maps to here; it also gives PDF files a correct text
    // layer, which the Noto CJK faces do not with this Qt.
    return QStringLiteral("AR PL UMing CN");
}

// The families are tried in order for each character: Latin letters and digits come from the
// DejaVu faces, and Chinese characters those lack from the report font.
QFont ChartLabelFont(double pointSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans"),
                      ReportFontFamily()});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

// Reaches only the axes the chart already has, so call it after they are added. With a pointSize
// of 10, category labels get 9, value labels 10, and the axis titles and legend 11.
void SetChartTextSize(QChart& chart, double pointSize) {
    for (QAbstractAxis* axis : chart.axes()) {
        // Category labels share the width between them: a point smaller.
        axis->setLabelsFont(
            ChartLabelFont(qobject_cast<QCategoryAxis*>(axis) ? pointSize - 1 : pointSize));
        axis->setLabelsColor(ChartTextColour);
        axis->setTitleFont(ChartLabelFont(pointSize + 1));
        axis->setTitleBrush(ChartTextColour);
    }
    chart.legend()->setFont(ChartLabelFont(pointSize + 1));
    chart.legend()->setLabelColor(ChartTextColour);
}

// Lets a text document parse the HTML and takes its first block, which is the title paragraph of
// ChartTitle; the smaller lines under it are left out.
QString ChartPlainTitle(const QChart& chart) {
    QTextDocument doc;
    doc.setHtml(chart.title());
    return doc.begin().text().trimmed();
}

QString FingerprintSummary(const Fingerprint& f) {
    // Counts the measurements that can be judged at all: those with both a score and a band. A
    // fabric with 16 scores, two of them without a band, is described as 14 measurements.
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
    // Tested before classBand, so that a class with no standard fabrics gets its own sentence and
    // is not described as having only 0 of them.
    if (f.classRows == 0)
        return QStringLiteral("类别 %1 的面料:标准面料中没有这一类别,与全部 %2 块标准面料比较,"
                              "%3全部标准面料的范围")
            .arg(f.fabricClass)
            .arg(f.band.rows)
            .arg(outside);
    // The class has standards but no band of its own. The band shown is then that of all
    // standards, which is why the sentence names the class's count from classRows and not from
    // band.rows.
    if (!f.classBand)
        return QStringLiteral("类别 %1 的面料:本类只有 %2 "
                              "块标准面料,显示全部标准面料的范围;%3全部标准面料的范围")
            .arg(f.fabricClass)
            .arg(f.classRows)
            .arg(outside);
    // Here the band is the class's own, so band.rows counts the standards of that class.
    return QStringLiteral("类别 %1 的面料:%2本类 %3 块标准面料的范围")
        .arg(f.fabricClass, outside)
        .arg(f.band.rows);
}

// Empty when no score is clipped; ChartTitle then drops the line and FingerprintDescription leaves
// the part out. The loop also stops at ProfileMeasurementCount because j indexes
// ProfileMeasurements().
QString FingerprintClipNote(const Fingerprint& f) {
    QStringList notes;
    for (int j = 0; j < int(f.scores.size()) && j < ProfileMeasurementCount; ++j)
        if (IsClipped(f.scores[j]))
            notes << QStringLiteral("%1 远超标准范围(标准分数 %2)")
                         .arg(ProfileMeasurements()[std::size_t(j)].column, ScoreText(f.scores[j]));
    return notes.join(QStringLiteral(";"));
}

QString DepartureText(double departure) {
    if (std::isnan(departure))
        return QStringLiteral("—");
    // ScoreText writes a minus itself but no plus, so only the plus is added here: 2.5 gives
    // +2.50, -3 gives -3.00, and 0 stays unsigned.
    return (departure > 0 ? QStringLiteral("+") : QString()) + ScoreText(departure);
}

QString BandMeaning(const Fingerprint& f) {
    // The scores are described as relative to all standards even when the band belongs to one
    // class, so the sentence has to name both groups.
    const QString whose =
        f.classBand ? QStringLiteral("类别 %1 的 %2 块标准面料").arg(f.fabricClass).arg(f.band.rows)
                    : QStringLiteral("全部 %1 块标准面料").arg(f.band.rows);
    return QStringLiteral("范围:%1标准分数的均值 ± 2 个标准差(标准分数 = (测量值 − 全部标准面料的"
                          "均值) ÷ 其标准差);超出范围的值注明偏离均值几个标准差。")
        .arg(whose);
}

// The lines run from the measured value to how it is drawn, each added only where its data exist.
// j must be a valid index into values, scores, band and outside, as nothing here checks it.
QString FingerprintPointText(const Fingerprint& f, int j) {
    QStringList lines{MeasurementLabel(j),
                      QStringLiteral("测量值 %1").arg(MeasurementValueText(j, f.values[j]))};
    const double s = f.scores[j];
    // Without a score there is nothing to compare or draw, so the text ends after the measured
    // value.
    if (std::isnan(s))
        return (lines << QStringLiteral("没有标准分数")).join(u'\n');
    lines << QStringLiteral("标准分数 %1").arg(ScoreText(s));
    if (!std::isnan(f.band.low[j]))
        lines << QStringLiteral("%1 %2 ~ %3")
                     .arg(BandCaption(f), ScoreText(f.band.low[j]), ScoreText(f.band.high[j]));
    if (f.outside[std::size_t(j)])
        lines << QStringLiteral("超出范围:偏离均值 %1 个标准差").arg(DepartureText(f.departure[j]));
    // Tells the reader that the marker's height is not the score. The 6 is written out here and in
    // the legend name of the clipped series, so these texts have to change together with
    // FingerprintScoreLimit.
    if (IsClipped(s))
        lines << QStringLiteral("图中画在 %1 处")
                     .arg(s > 0 ? QStringLiteral("+6") : QStringLiteral("−6"));
    return lines.join(u'\n');
}

// The chart in words: the summary, then each measurement outside the band with its departure, then
// the clipped scores. Parts without content are not added, so no empty sentence appears between
// the full stops.
QString FingerprintDescription(const Fingerprint& f) {
    QStringList parts{FingerprintSummary(f)};
    QStringList outside;
    for (int j = 0; j < int(f.scores.size()) && j < ProfileMeasurementCount; ++j)
        if (f.outside[std::size_t(j)])
            outside << QStringLiteral("%1 偏离均值 %2 个标准差")
                           .arg(MeasurementLabel(j), DepartureText(f.departure[j]));
    if (!outside.isEmpty())
        parts << QStringLiteral("超出范围:") + outside.join(QStringLiteral(";"));
    const QString clipped = FingerprintClipNote(f);
    if (!clipped.isEmpty())
        parts << clipped;
    parts << f.unscaled;
    return parts.join(QStringLiteral("。"));
}

// Used for both the legend and the text of a point, so the band has one name in the two places.
QString BandCaption(const Fingerprint& f) {
    return f.classBand ? QStringLiteral("类别 %1 的范围").arg(f.fabricClass)
                       : QStringLiteral("全部标准面料的范围");
}

std::unique_ptr<QChart> NewFingerprintChart(const Fingerprint& f, const QString& fabricName,
                                            bool compact) {
    auto chart = std::make_unique<QChart>();
    chart->setTitle(ChartTitle(fabricName + QStringLiteral(" 的性能指纹图"),
                               QStringList{FingerprintSummary(f), FingerprintClipNote(f)}));
    chart->setTitleFont(ChartFont(12, true));
    chart->setTitleBrush(ChartTextColour);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    chart->setBackgroundRoundness(0);

    // Scores may be fewer or more than the known measurements; the smaller count keeps j within
    // both lists.
    const int n = int(std::min<Eigen::Index>(f.scores.size(), ProfileMeasurementCount));

    // The band behind: a ribbon from each measurement's low to its high, and its mean.
    auto* upper = new QLineSeries(chart.get());
    auto* lower = new QLineSeries(chart.get());
    auto* mean = new QLineSeries(chart.get());
    for (int j = 0; j < n; ++j) {
        // Only low is tested: low, high and mean are taken to be present or missing together. A
        // measurement without a band adds no point, so the ribbon runs straight between its
        // neighbours.
        if (std::isnan(f.band.low[j]))
            continue;
        upper->append(j, Clipped(f.band.high[j]));
        lower->append(j, Clipped(f.band.low[j]));
        mean->append(j, Clipped(f.band.mean[j]));
    }
    const QColor bandFill(0x9e, 0xc8, 0xe6, 170);
    const QColor bandEdge(0x56, 0x8f, 0xbf);
    // Upper and lower are only the edges of the ribbon: they are not added to the chart as series,
    // so they get no line or legend entry of their own, and as children of the chart they live as
    // long as it does.
    auto* band = new QAreaSeries(upper, lower);
    band->setName(BandCaption(f));
    band->setColor(bandFill);
    band->setBorderColor(bandEdge);
    band->setPen(QPen(bandEdge, 1));
    // Series are drawn in the order they are added: the band lies at the back, then the mean, the
    // fabric's line, and the markers on top.
    chart->addSeries(band);
    mean->setName(f.classBand ? QStringLiteral("类别 %1 的均值").arg(f.fabricClass)
                              : QStringLiteral("全部标准面料的均值"));
    mean->setPen(QPen(QColor(0x1f, 0x4e, 0x79), 1.5, Qt::DashLine));
    chart->addSeries(mean);

    // The fabric as one line, broken where a value is missing.
    const QPen fabricPen(QColor(0x1a, 0x1a, 0x1a), 2.5);
    QList<QLineSeries*> pieces;
    QLineSeries* piece = nullptr;
    auto* within = new QScatterSeries(chart.get());
    auto* outside = new QScatterSeries(chart.get());
    auto* clipped = new QScatterSeries(chart.get());
    int clippedCount = 0;
    for (int j = 0; j < n; ++j) {
        const double s = f.scores[j];
        if (std::isnan(s)) {
            // Makes the next score start a new line. Scores 1, NaN, 2, 3 give one piece with a
            // single point and another with two; the lone point is still visible through its
            // marker.
            piece = nullptr;
            continue;
        }
        if (!piece) {
            piece = new QLineSeries(chart.get());
            piece->setPen(fabricPen);
            pieces << piece;
        }
        piece->append(j, Clipped(s));
        // Clipping is tested before outside, so each score gets exactly one marker. The others
        // need no clipping and are plotted at their real value.
        if (IsClipped(s)) {
            clipped->append(j, Clipped(s));
            ++clippedCount;
        } else {
            (f.outside[std::size_t(j)] ? outside : within)->append(j, s);
        }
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
    clipped->setObjectName(QStringLiteral("clipped"));
    clipped->setName(QStringLiteral("远超范围,画在 ±6 处(%1 项)").arg(clippedCount));
    clipped->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    clipped->setMarkerSize(16);
    clipped->setColor(QColor(0xff, 0xd7, 0x00));
    clipped->setBorderColor(QColor(0x80, 0x10, 0x08));
    chart->addSeries(clipped);
    // The display names change with the fabric, the class and the counts; these object names stay
    // fixed, so a series can be found by them.
    within->setObjectName(QStringLiteral("within"));
    outside->setObjectName(QStringLiteral("outside"));
    mean->setObjectName(QStringLiteral("mean"));
    band->setObjectName(QStringLiteral("band"));

    // The axes: one category per measurement, standard scores upward, never past the
    // limit, so the ticks stay few whatever the values.
    double low = -2.5;
    // Starting from 2.5 either way, the axis covers at least -3 to 3, so a fabric close to the
    // mean does not look extreme. A highest value of 4.2 raises the top to ceil(4.7), which is 5.
    double high = 2.5;
    for (int j = 0; j < n; ++j)
        for (double v : {f.scores[j], f.band.low[j], f.band.high[j]})
            if (!std::isnan(v)) {
                low = std::min(low, Clipped(v));
                high = std::max(high, Clipped(v));
            }
    auto* x = new QCategoryAxis(chart.get());
    // A category normally has its label in the middle of its span, which would be between two
    // measurements. On the value, the label of measurement j stands at j, right under its points.
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (int j = 0; j < n; ++j)
        x->append(compact ? ProfileMeasurements()[std::size_t(j)].column : AxisLabel(j), j);
    // Half a step of room at both ends keeps the first and last markers off the edges; 16
    // measurements give -0.5 to 15.5.
    x->setRange(-0.5, n - 0.5);
    // Labels a little wider than their share of the axis still do not meet.
    x->setTruncateLabels(false);
    if (!compact)
        x->setTitleText(QStringLiteral("测量项目(-1 经向,-2 纬向)"));
    x->setGridLineVisible(true);
    auto* y = new QValueAxis(chart.get());
    y->setRange(std::floor(low - 0.5), std::ceil(high + 0.5));
    y->setTickType(QValueAxis::TicksDynamic);
    // The spread before rounding decides: -2.5 to 4.2 is 6.7 and gets a tick at each whole score,
    // -2.5 to 5.8 is 8.3 and gets every second one. The anchor at 0 keeps a tick on the mean in
    // both cases.
    y->setTickInterval(high - low > 8 ? 2.0 : 1.0);
    y->setTickAnchor(0.0);
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setTitleText(compact ? QStringLiteral("标准分数")
                            : QStringLiteral("标准分数(相对全部标准面料)"));
    // Axes have to belong to the chart before a series can be attached to them, and the loop
    // reaches only the series added so far: a series added later would need attaching itself.
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* s : chart->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    SetChartTextSize(*chart, 10);
    // The line's pieces need no legend entries of their own, nor an empty marker kind.
    for (QLineSeries* p : pieces)
        for (QLegendMarker* m : chart->legend()->markers(p))
            m->setVisible(false);
    for (QScatterSeries* s : {outside, clipped})
        if (s->count() == 0)
            for (QLegendMarker* m : chart->legend()->markers(s))
                m->setVisible(false);
    // The band's entry shows its fill.
    for (QLegendMarker* m : chart->legend()->markers(band)) {
        m->setShape(QLegend::MarkerShapeRectangle);
        m->setBrush(bandFill);
        m->setPen(QPen(bandEdge, 1));
    }
    return chart;
}

// Takes the number ClassLook gives: 0 for no class, 1 to 7 for the numbered classes, 8 for any
// other. Numbers outside that range are clamped to its ends.
QColor ClassColour(int fabricClass) {
    // Paul Tol's muted palette (apart for colour-blind eyes), a mid grey for none.
    static const QColor colours[9] = {
        QColor(0x88, 0x88, 0x88), QColor(0x33, 0x22, 0x88), QColor(0x88, 0xcc, 0xee),
        QColor(0x44, 0xaa, 0x99), QColor(0x11, 0x77, 0x33), QColor(0x99, 0x99, 0x33),
        QColor(0xdd, 0xcc, 0x77), QColor(0xcc, 0x66, 0x77), QColor(0x88, 0x22, 0x55)};
    return colours[std::clamp(fabricClass, 0, 8)];
}

// Sorts a class key into the nine looks shared by ClassColour and ClassMarker. "3" and "3.0" both
// give 3; "2.5", "9" and "A" give 8; a blank key gives 0.
int ClassLook(const QString& classKey) {
    if (classKey.trimmed().isEmpty())
        return 0;
    bool ok = false;
    const double v = classKey.toDouble(&ok);
    return ok && v >= 1 && v <= 7 && v == std::floor(v) ? int(v) : 8;
}

QString ClassCaption(const QString& classKey) {
    return classKey.trimmed().isEmpty() ? QStringLiteral("未分类")
                                        : QStringLiteral("类别 %1").arg(classKey.trimmed());
}

// Colour and shape both tell the class, so the marker can be read without colour. A standard
// fabric is opaque with a black outline twice as wide; others are slightly transparent, so
// overlapping markers show through.
QImage ClassMarker(int fabricClass, int size, bool standard) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = standard ? 2.0 : 1.0;
    // A pen draws half its width outside the shape, so the shape is inset by the whole width to
    // keep the outline in the image. A standard marker of size 16 has its shape in the 12 by 12
    // square from 2 to 14.
    const QRectF r = QRectF(0, 0, size, size).adjusted(w, w, -w, -w);
    QColor fill = ClassColour(fabricClass);
    if (!standard)
        fill.setAlpha(200);
    p.setPen(QPen(standard ? QColor(0, 0, 0) : QColor(0x30, 0x30, 0x30), w));
    p.setBrush(fill);
    const QPointF c = r.center();
    // Corners lie on a circle, with angles counted clockwise from straight up, so turn 0 points a
    // corner up and M_PI points it down. A positive inner doubles the points and draws every
    // second one in by that factor: 5 corners with 0.45 on a radius of 6 give ten points,
    // alternately at 6 and 2.7.
    auto polygon = [&](int corners, double turn, double inner) {
        QPolygonF poly;
        const int points = inner > 0 ? corners * 2 : corners;
        for (int i = 0; i < points; ++i) {
            const double radius = inner > 0 && i % 2 ? r.width() / 2 * inner : r.width() / 2;
            const double a = turn + i * 2 * M_PI / points;
            poly << QPointF(c.x() + radius * std::sin(a), c.y() - radius * std::cos(a));
        }
        p.drawPolygon(poly);
    };
    switch (std::clamp(fabricClass, 0, 8)) {
    case 1:
        p.drawEllipse(r);
        break;
    case 2:
        // A full square would look larger than the other shapes, whose corners lie on the circle;
        // a tenth off each side brings 12 down to 9.6.
        p.drawRect(
            r.adjusted(r.width() * 0.1, r.width() * 0.1, -r.width() * 0.1, -r.width() * 0.1));
        break;
    case 3:
        polygon(3, 0, 0);
        break;
    case 4:
        polygon(4, 0, 0); // a diamond
        break;
    case 5:
        polygon(3, M_PI, 0); // a triangle pointing down
        break;
    case 6:
        polygon(5, 0, 0);
        break;
    case 7:
        polygon(5, 0, 0.45); // a star
        break;
    case 8:
        polygon(6, 0, 0);
        break;
    default: { // none: a cross
        // Half the thickness and half the length of the arms. The plus is built around the origin
        // because the transform turns it there first and only then moves it to the centre, though
        // the calls are written the other way round.
        const double t = r.width() * 0.17;
        const double h = r.width() / 2;
        const QPolygonF plus{{-t, -h}, {t, -h}, {t, -t}, {h, -t}, {h, t},   {t, t},
                             {t, h},   {-t, h}, {-t, t}, {-h, t}, {-h, -t}, {-t, -t}};
        QTransform turn;
        turn.translate(c.x(), c.y());
        turn.rotate(45);
        p.drawPolygon(turn.map(plus));
        break;
    }
    }
    return image;
}

void PaintChart(QChart& chart, QPainter& painter, const QRectF& target) {
    // A chart on show stays in its scene and keeps the layout it has there; the scene is scaled to
    // fit the target with its proportions kept.
    if (QGraphicsScene* shown = chart.scene()) {
        shown->render(&painter, target, chart.sceneBoundingRect());
        return;
    }
    QGraphicsScene scene;
    scene.addItem(&chart);
    // The legend and axes lay themselves out in posted events, and a legend first laid
    // out small keeps its shortened texts: lay it out at the size it is drawn, twice.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass is one unit wider than the target, so that the second really changes the
        // size: setting the same geometry again would not cause a new layout. The posted events
        // are sent at once because the drawing follows without a return to the event loop. This
        // delivers the events of other objects on this thread too.
        chart.setGeometry(QRectF(QPointF(0, 0), target.size() + QSizeF(pass ? 0 : 1, 0)));
        QCoreApplication::sendPostedEvents();
    }
    scene.render(&painter, target, chart.sceneBoundingRect());
    // The scene owns its items and would delete the chart when it goes out of scope; removing the
    // chart hands it back to the caller.
    scene.removeItem(&chart);
}

QImage RenderChart(QChart& chart, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is filled before anything is drawn over it.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintChart(chart, painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

// The suffix, in either case, chooses the format: pdf gives one A4 landscape page, and everything
// else is written as PNG. Failures to write are thrown as DbError with a text for the user.
void WriteChartFile(QChart& chart, const QString& path, QSize pixelSize, const QString& author) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString cannot = QStringLiteral("无法写入文件 %1,请换一个文件夹或文件名再试")
                               .arg(QDir::toNativeSeparators(path));
    if (suffix == QLatin1String("pdf")) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw DbError(cannot + QStringLiteral("(") + file.errorString() + QStringLiteral(")"));
        {
            // The inner block ends the painter and the writer before the file is closed, as
            // SetPdfProperties then works on the finished file by its path.
            QPdfWriter pdf(&file);
            pdf.setPageSize(QPageSize(QPageSize::A4));
            pdf.setPageOrientation(QPageLayout::Landscape);
            pdf.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
            pdf.setResolution(300);
            pdf.setTitle(ChartPlainTitle(chart));
            pdf.setCreator(QStringLiteral("Orlevan"));
            QPainter painter;
            if (!painter.begin(&pdf))
                throw DbError(cannot);
            // Laid out at screen size and scaled up to fill the page, so fonts keep their
            // proportions to the chart.
            const QSizeF page(pdf.width(), pdf.height());
            // A4 landscape less the margins is about 3224 by 2197 dots at 300 dpi. A chart of 1200
            // by 800 then becomes about 3224 by 2149, a factor of about 2.69 both ways, and starts
            // at the top left corner.
            const QSizeF size = QSizeF(pixelSize).scaled(page, Qt::KeepAspectRatio);
            painter.scale(size.width() / pixelSize.width(), size.height() / pixelSize.height());
            PaintChart(chart, painter, QRectF(QPointF(0, 0), QSizeF(pixelSize)));
            // Ending the painter writes the rest of the document, so the file's error is looked at
            // only after it.
            if (!painter.end() || file.error() != QFileDevice::NoError) {
                file.remove();
                throw DbError(cannot);
            }
        }
        file.close();
        try {
            SetPdfProperties(path, {ChartPlainTitle(chart), author, QStringLiteral("Orlevan 图表"),
                                    QStringLiteral("Orlevan")});
        } catch (...) {
            // A PDF without its properties is not left behind: the file goes and the caller gets
            // the original error.
            file.remove();
            throw;
        }
        return;
    }
    const QImage image = RenderChart(chart, pixelSize);
    if (!image.save(path, "PNG"))
        throw DbError(cannot);
}

void SaveChartAs(QChart& chart, const QString& proposedName, QSize pixelSize,
                 const QString& author) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString path = Dialogs().saveFile(QStringLiteral("保存图表"),
                                      QStringLiteral("PNG 图片 (*.png);;PDF 文件 (*.pdf)"),
                                      QDir(folder).filePath(proposedName + QStringLiteral(".png")));
    // An empty path means that no file was chosen, so nothing is written and no message appears.
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Any other suffix is kept and .png added, so the name matches what WriteChartFile writes:
    // "chart" becomes "chart.png" and "chart.jpg" becomes "chart.jpg.png".
    if (suffix != QLatin1String("png") && suffix != QLatin1String("pdf"))
        path += QStringLiteral(".png");
    Guarded([&] {
        WriteChartFile(chart, path, pixelSize, author);
        // Stands after the write within the same guarded block, so a write that throws never
        // reaches the message that the chart was saved.
        ShowMsg(QStringLiteral("图表已保存到 %1").arg(QDir::toNativeSeparators(path)), 64);
    });
}
