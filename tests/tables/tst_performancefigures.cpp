// The figure commands of the performance window and the fabric entry window: the
// fingerprint chart, the class map (hover, click), the similar fabrics, charts saved as
// PNG and PDF, and the data sheet read back from its PDF as text.

#include "support/parts.h"
#include "tablesfixture.h"

#include "catalogue/frmproduct.h"
#include "data/datafolder.h"
#include "reports/chartwindow.h"
#include "reports/classmapview.h"
#include "reports/fabriccharts.h"
#include "reports/fabricsheet.h"
#include "support/openedurls.h"
#include "tables/frmsimilar.h"
#include "tables/frmtblperformance.h"
#include "tables/performancefigures.h"

#include <QAccessible>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QMouseEvent>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QValueAxis>

namespace {

// Both tables have the name, class and measurement columns that addRow() writes, so one helper
// fills either.
const QString Perf = QStringLiteral("tbl织物性能");
const QString Standard = QStringLiteral("xls标准面料性能");
// Inserts one fabric with its sixteen measurements. Column names, placeholders and parameters are
// built side by side and must keep the same order, since the values are bound by position. The
// vector needs at least sixteen entries, because the index is not checked.
void addRow(const TablesDb& db, const QString& table, const QString& name,
            const std::vector<double>& values, const QVariant& cls) {
    QStringList columns{QStringLiteral("\"名称\""), QStringLiteral("\"类别\"")};
    QStringList marks{QStringLiteral("?"), QStringLiteral("?")};
    QVariantList params{name, cls};
    for (int k = 0; k < 16; ++k) {
        columns << QLatin1Char('"') + ProfileMeasurementNames()[k] + QLatin1Char('"');
        marks << QStringLiteral("?");
        params << values[std::size_t(k)];
    }
    // Table and column names cannot be bound as parameters, so they go into the SQL text; the
    // values themselves are bound.
    db.exec(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                .arg(table, columns.join(u','), marks.join(u',')),
            params);
}

// Sixteen values: measurement k is base + k·step, so rows differ in every measurement.
std::vector<double> Values(double base, double step) {
    // For example, Values(11, 1.0) runs 11, 12, 13 and so on up to 26 at k = 15.
    std::vector<double> v;
    for (int k = 0; k < 16; ++k)
        v.push_back(base + k * step);
    return v;
}

// Six standard fabrics of two classes and four measured ones: 甲 and 乙 of class 1 near
// the first three, 丙 of class 2, 丁 not classified. Sewing rows for class 1 (two) and
// class 2 (one), a 面料规格 row of 甲, and 甲 in the catalogue.
void fill(const TablesDb& db) {
    // Each pair is base and step for Values(). The tests count on these numbers: changing one can
    // move a fabric in or out of a class range or alter the order of the similar fabrics.
    const double standard[6][2] = {{10, 1.0}, {11, 1.1}, {12, 0.9},
                                   {30, 2.0}, {32, 2.2}, {31, 1.7}};
    for (int i = 0; i < 6; ++i)
        addRow(db, Standard, QStringLiteral("标样%1").arg(i + 1),
               Values(standard[i][0], standard[i][1]), i < 3 ? 1 : 2);
    addRow(db, Perf, QStringLiteral("甲"), Values(11, 1.0), QStringLiteral("1"));
    addRow(db, Perf, QStringLiteral("乙"), Values(11.5, 1.0), QStringLiteral("1"));
    addRow(db, Perf, QStringLiteral("丙"), Values(31, 2.0), QStringLiteral("2"));
    // Starts as a copy of 甲 and changes two measurements, so exactly these two leave the range of
    // the standard fabrics.
    std::vector<double> far = Values(11, 1.0);
    far[0] = 40; // F-1 far outside class 1
    far[5] = 0;  // C-2 below it
    // The null string leaves the class unset, which the windows show as 未分类.
    addRow(db, Perf, QStringLiteral("丁"), far, QString());
    // The first column holds the class the row belongs to. The speeds differ in all three rows, so
    // a test can tell from the speed alone which rows reached a data sheet.
    db.exec(QStringLiteral("INSERT INTO \"tbl缝纫工艺\" (\"缝线类型\", \"缝线速度\", \"缝线张力\", "
                           "\"缝线支数\", \"缝线种类\", \"针号\") VALUES "
                           "('1', '3500针/分', '55cN', '60S/3', '涤纶长丝线', '11号'), "
                           "('1', '4200针/分', '48cN', '80S/2', '棉线', '9号'), "
                           "('2', '2800针/分', '70cN', '40S/3', '锦纶线', '14号')"));
    db.exec(QStringLiteral("INSERT INTO \"tbl面料规格\" (\"面料名称\", \"幅宽\", \"密度\") VALUES "
                           "('甲', '150cm', '133×72')"));
    // The product row below refers to this one through ClassID 1, which is how 真丝 gets onto the
    // data sheet of 甲.
    db.exec(QStringLiteral("INSERT INTO tblClass (id, \"原料名称\") VALUES (1, '真丝')"));
    db.exec(QStringLiteral("INSERT INTO tblProduct (id, \"编号\", \"名字\", \"ClassID\", \"说明\", "
                           "\"文件\") VALUES (1, '2001', '甲', 1, '轻薄平纹', '甲.jpg')"));
    // Its photograph in the image folder.
    QDir().mkpath(ImageDir());
    // The 120 by 80 size is looked for again in the image list of the finished PDF, and the file
    // name has to match the one in the product row.
    QImage photo(120, 80, QImage::Format_RGB32);
    photo.fill(QColor(0x80, 0x20, 0x30));
    photo.save(ImageDir() + QStringLiteral("甲.jpg"), "JPEG");
}

std::unique_ptr<FrmTblPerformance> openPerformance(const TablesDb& db) {
    return openShown<FrmTblPerformance>(db.workspace());
}

// Makes the first record with this name current by walking the rows from the top. If none matches,
// QFAIL records the failure and returns from this helper, while the calling test runs on.
void moveToName(FrmTblPerformance& w, const QString& name) {
    Recordset& rs = *w.recordset();
    for (int row = 0; row < rs.RecordCount(); ++row)
        if (rs.valueAt(row, rs.fieldIndex(QStringLiteral("名称"))).toString() == name) {
            rs.moveToRow(row);
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no fabric named ") + name));
}

// Reads the recordset rather than a field on the window, so the tests see which record is really
// current.
QString currentName(const FrmTblPerformance& w) {
    return w.recordset()->value(QStringLiteral("名称")).toString();
}

// A picture is not blank: a good share of its pixels differ from white, in several
// colours.
bool HasContent(const QImage& image, QString* why) {
    // Every second pixel in both directions is sampled, a quarter of the picture, which is enough
    // to judge it and much quicker.
    qint64 coloured = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            if (qGray(p) < 245)
                ++coloured;
            // The mask drops the alpha and the low four bits of each channel, so near shades from
            // smoothed edges count as one colour: 0x802030 and 0x852a3f both become 0x802030. The
            // set stops growing at 64, since only six are needed.
            if (colours.size() < 64)
                colours.insert(p & 0xf0f0f0);
        }
    const qint64 samples = qint64(image.width() / 2) * (image.height() / 2);
    *why = QStringLiteral("%1 of %2 samples coloured, %3 colours")
               .arg(coloured)
               .arg(samples)
               .arg(colours.size());
    // More than one sample in fifty must be coloured. A 900 by 560 picture has 450 × 280 = 126000
    // samples, so more than 2520 of them. The colour count rejects a picture filled with one flat
    // colour.
    return coloured * 50 > samples && colours.size() >= 6;
}

// The pointer moved over a widget without a button pressed, as the window system
// reports it (QTest's move only places the cursor, which offscreen has none of).
void moveMouse(QWidget* widget, QPoint at) {
    // sendEvent() delivers at once and does not take ownership, so the event can live on the
    // stack. The position is given both in the widget's own coordinates and on the screen.
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// The text layer of a PDF file (or of one page), as poppler's pdftotext reads it.
QString PdfText(const QString& path, int page = 0) {
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args << path << QStringLiteral("-"));
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(p.errorString());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The words of a PDF file with their boxes (points from the page's top left).
struct PdfWord {
    int page = 0;
    QRectF box;
    QString text;
};
QList<PdfWord> PdfWords(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    QList<PdfWord> words;
    int page = 0;
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">(.*)</word>"));
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        if (line.contains(QStringLiteral("<page ")))
            ++page;
        const QRegularExpressionMatch m = word.match(line);
        if (m.hasMatch())
            words.push_back({page,
                             QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                    QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                             m.captured(5)});
    }
    return words;
}

// One page of a PDF file as a grey picture at dpi.
QImage PdfPage(const QString& path, int page, int dpi) {
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-gray"), QStringLiteral("-r"), QString::number(dpi),
             QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
             QString::number(page), path, dir.filePath(QStringLiteral("page"))});
    p.waitForFinished(30000);
    const QStringList made = QDir(dir.path()).entryList(QDir::Files);
    return made.isEmpty() ? QImage() : QImage(dir.filePath(made.first()));
}

// The document information of a PDF file, as poppler's pdfinfo reads it.
QMap<QString, QString> PdfInfo(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    p.waitForFinished(30000);
    QMap<QString, QString> info;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0)
            info.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return info;
}

} // namespace

class TestPerformanceFigures : public QObject {
    Q_OBJECT

private slots:
    // The scripted dialogs are shared by all tests of the class, so whatever an earlier test left
    // is cleared before the next begins.
    void init() { m_dialogs.get().clear(); }

    void buttonsForEveryLevel_data();
    void buttonsForEveryLevel();
    void fingerprintOfCurrentFabric_data();
    void fingerprintOfCurrentFabric();
    void fingerprintOfWildValue_data();
    void fingerprintOfWildValue();
    void figuresWithoutCurrentRecord();
    void classMapHoverAndClick();
    void classMapLooks();
    void classMapThinsLargeSets();
    void similarFabricsGoTo();
    void similarOfUnsavedFabric();
    void saveChart_data();
    void saveChart();
    void dataSheetFromPerformanceWindow();
    void dataSheetOutsideAndClassAsNumber();
    void dataSheetOfLongDescription();
    void dataSheetChartTextIsReadable();
    void dataSheetAsksAgainWhenFolderIsNotWritable();
    void dataSheetFromFabricEntry();

private:
    // Being a member, it stays in place from the first test to the last, including while windows
    // are closing at the end of a test.
    ScopedScriptedDialogs m_dialogs;
};

void TestPerformanceFigures::buttonsForEveryLevel_data() {
    QTest::addColumn<QString>("level");
    QTest::newRow("super administrator") << "1";
    QTest::newRow("administrator") << "2";
    QTest::newRow("ordinary user") << "3";
}

void TestPerformanceFigures::buttonsForEveryLevel() {
    QFETCH(QString, level);
    TablesDb db;
    fill(db);
    db.logIn(UserLevelOf(level));
    auto w = openPerformance(db);
    const QList<QPair<QPushButton*, QString>> buttons{
        {PartOf<QPushButton>(w, "cmdFingerprint"), "性能指纹图"},
        {PartOf<QPushButton>(w, "cmdClassMap"), "类别分布图"},
        {PartOf<QPushButton>(w, "cmdSimilar"), "相似面料"},
        {PartOf<QPushButton>(w, "cmdSheet"), "面料报告"}};
    for (const auto& [button, caption] : buttons) {
        QCOMPARE(button->text(), caption);
        QVERIFY(button->isVisible());
        QVERIFY(button->isEnabled());
        QVERIFY(!button->autoDefault());
    }
    // The class map opens for every level too.
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdClassMap"), Qt::LeftButton);
    QVERIFY(w->classMapWindow());
    QCOMPARE(m_dialogs->messages(), QStringList());
}

void TestPerformanceFigures::fingerprintOfCurrentFabric_data() {
    QTest::addColumn<QString>("fabric");
    QTest::addColumn<QString>("summary");
    QTest::newRow("inside its class")
        << "甲"
        << "类别 1 的面料:16 项测量值中有 0 项超出本类 3 块标准面料的范围";
    QTest::newRow("not classified")
        << "丁"
        << "尚未分类:与全部 6 块标准面料比较,16 项测量值中有 1 项超出全部标准面料的范围";
}

void TestPerformanceFigures::fingerprintOfCurrentFabric() {
    QFETCH(QString, fabric);
    QFETCH(QString, summary);
    TablesDb db;
    fill(db);
    auto w = openPerformance(db);
    moveToName(*w, fabric);
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdFingerprint"), Qt::LeftButton);
    QCOMPARE(m_dialogs->messages(), QStringList());
    auto* chartWindow = qobject_cast<ChartWindow*>(w->fingerprintWindow());
    QVERIFY(chartWindow);
    QVERIFY(chartWindow->isVisible());
    QCOMPARE(chartWindow->windowTitle(), QStringLiteral("性能指纹图"));
    QChart* chart = chartWindow->chart();
    QVERIFY(chart->title().contains(fabric + QStringLiteral(" 的性能指纹图")));
    QVERIFY2(chart->title().contains(summary), qPrintable(chart->title()));
    // A screen reader hears what the chart draws: its title and its summary, on the
    // window and on the chart's view.
    for (QWidget* w :
         {static_cast<QWidget*>(chartWindow), static_cast<QWidget*>(chartWindow->view())}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), fabric + QStringLiteral(" 的性能指纹图"));
        QVERIFY2(a->text(QAccessible::Description).startsWith(summary),
                 qPrintable(a->text(QAccessible::Description)));
    }
    // The band's legend entry shows the band's fill.
    const QList<QLegendMarker*> bandMarkers =
        chart->legend()->markers(chart->findChild<QAbstractSeries*>(QStringLiteral("band")));
    QCOMPARE(bandMarkers.size(), 1);
    QCOMPARE(bandMarkers[0]->shape(), QLegend::MarkerShapeRectangle);
    QCOMPARE(bandMarkers[0]->brush().style(), Qt::SolidPattern);
    QCOMPARE(bandMarkers[0]->brush().color(), QColor(0x9e, 0xc8, 0xe6, 170));
    // The axis names the measurements.
    auto* x = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
    QVERIFY(x);
    QCOMPARE(x->categoriesLabels().value(13), QStringLiteral("G<br>剪切<br>刚度"));
    QCOMPARE(x->categoriesLabels().value(15), QStringLiteral("W<br>面密度"));

    const QImage image = RenderChart(*chart, QSize(900, 560));
    QCOMPARE(image.size(), QSize(900, 560));
    QString why;
    QVERIFY2(HasContent(image, &why), qPrintable(why));

    // Pressing again shows the chart anew in one window.
    QPointer<ChartWindow> first = chartWindow;
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdFingerprint"), Qt::LeftButton);
    QApplication::processEvents();
    QVERIFY(w->fingerprintWindow());
    QVERIFY(!first || !first->isVisible());
}

void TestPerformanceFigures::fingerprintOfWildValue_data() {
    QTest::addColumn<double>("g");
    QTest::addColumn<QString>("shown"); // the value in the point's tooltip
    QTest::newRow("G 1e300") << 1e300 << "1e+300 N/m";
    QTest::newRow("G 5,443,000, a unit slip") << 5443000.0 << "5.443e+06 N/m";
    QTest::newRow("G 54430, a typo") << 54430.0 << "54430 N/m";
}

void TestPerformanceFigures::fingerprintOfWildValue() {
    QFETCH(double, g);
    QFETCH(QString, shown);
    TablesDb db;
    fill(db);
    std::vector<double> wild = Values(11, 1.0);
    wild[13] = g;
    addRow(db, Perf, QStringLiteral("戊"), wild, QStringLiteral("1"));
    auto w = openPerformance(db);
    moveToName(*w, QStringLiteral("戊"));
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdFingerprint"), Qt::LeftButton);
    QCOMPARE(m_dialogs->messages(), QStringList());
    auto* window = qobject_cast<ChartWindow*>(w->fingerprintWindow());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QChart* chart = window->chart();
    // The score axis stays within the drawing limit, with few ticks.
    const auto* y = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0));
    QVERIFY(y);
    QVERIFY2(y->min() >= -7 && y->max() <= 7,
             qPrintable(QStringLiteral("%1 %2").arg(y->min()).arg(y->max())));
    QVERIFY((y->max() - y->min()) / y->tickInterval() <= 14);
    // G drawn at +6 with a marker of its own; the other fifteen keep their places.
    auto* clipped = chart->findChild<QScatterSeries*>(QStringLiteral("clipped"));
    QVERIFY(clipped);
    QCOMPARE(clipped->points(), (QList<QPointF>{QPointF(13, 6)}));
    for (const char* name : {"within", "outside"})
        for (const QPointF& p : chart->findChild<QScatterSeries*>(name)->points()) {
            QVERIFY(p.x() != 13);
            QVERIFY(std::abs(p.y()) < 3);
        }
    // The chart says so, and so does its description.
    QVERIFY2(chart->title().contains(QStringLiteral("G 远超标准范围(标准分数 ")),
             qPrintable(chart->title()));
    QVERIFY(window->accessibleDescription().contains(QStringLiteral("G 远超标准范围(标准分数 ")));
    QVERIFY(window->accessibleDescription().contains(QStringLiteral("G 剪切刚度 偏离均值 +")));
    // Under the pointer the marker carries the real value.
    QChartView* view = window->view();
    const QPoint at =
        view->mapFromScene(chart->mapToScene(chart->mapToPosition(QPointF(13, 6), clipped)));
    moveMouse(view->viewport(), QPoint(3, 3));
    moveMouse(view->viewport(), at);
    QTRY_VERIFY2(window->hoverText().contains(shown), qPrintable(window->hoverText()));
    QVERIFY(window->hoverText().startsWith(QStringLiteral("G 剪切刚度\n")));
    QVERIFY(window->hoverText().contains(QStringLiteral("图中画在 +6 处")));
    // The data sheet paints the same chart without stalling.
    const QString path = QDir(db.folder()).filePath(QStringLiteral("戊.pdf"));
    WriteFabricSheetPdf(ReadFabricSheet(db.workspace().db(), QStringLiteral("戊")), path);
    QVERIFY(PdfText(path).contains(QStringLiteral("G 远超标准范围")));
}

void TestPerformanceFigures::figuresWithoutCurrentRecord() {
    TablesDb db;
    auto w = openPerformance(db);
    for (QPushButton* b :
         {PartOf<QPushButton>(w, "cmdFingerprint"), PartOf<QPushButton>(w, "cmdSimilar"),
          PartOf<QPushButton>(w, "cmdSheet")}) {
        m_dialogs.get().clear();
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(m_dialogs->messages(), QStringList{Recordset::NoCurrentRecordText});
    }
    // No standard set: the map cannot be drawn, and says why.
    m_dialogs.get().clear();
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdClassMap"), Qt::LeftButton);
    QCOMPARE(m_dialogs->messages(),
             QStringList{QStringLiteral("标准面料性能表中不足 2 行数据,无法计算")});
    QVERIFY(!w->classMapWindow());
}

void TestPerformanceFigures::classMapHoverAndClick() {
    TablesDb db;
    fill(db);
    auto w = openPerformance(db);
    moveToName(*w, QStringLiteral("甲"));
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdClassMap"), Qt::LeftButton);
    auto* window = qobject_cast<ChartWindow*>(w->classMapWindow());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ClassMapView* map = ClassMapOf(window);
    QVERIFY(map);
    QCOMPARE(map->pointCount(), 10);
    QCOMPARE(map->drawnCount(), 10); // a small set is drawn whole

    QString why;
    const QImage image = RenderChart(*map->chart(), QSize(900, 600));
    QCOMPARE(image.size(), QSize(900, 600));
    QVERIFY2(HasContent(image, &why), qPrintable(why));

    // Points: the six standard rows, then 甲 乙 丙 丁.
    QCOMPARE(map->describe(0), QStringLiteral("标样1\n标准面料,类别 1"));
    QCOMPARE(map->describe(8), QStringLiteral("丙\n类别 2"));
    QCOMPARE(map->describe(9), QStringLiteral("丁\n未分类"));

    // A click on 丙 makes it the current record; a click on a standard fabric does not move.
    QTest::mouseClick(map->viewport(), Qt::LeftButton, {}, map->viewPosition(8));
    QCOMPARE(currentName(*w), QStringLiteral("丙"));
    QTest::mouseClick(map->viewport(), Qt::LeftButton, {}, map->viewPosition(4));
    QCOMPARE(currentName(*w), QStringLiteral("丙"));
    QCOMPARE(m_dialogs->messages(), QStringList());

    // The ring follows the current record, however it moves.
    auto ringAt = [&] {
        const auto* ring = qobject_cast<QScatterSeries*>(map->chart()->series().constLast());
        return ring->points();
    };
    QCOMPARE(ringAt().size(), 1);
    w->recordset()->MoveFirst();
    QCOMPARE(currentName(*w), QStringLiteral("甲"));
    QCOMPARE(ringAt().size(), 1);
    const QPointF ring = ringAt().first();
    QCOMPARE(map->viewPosition(6),
             map->mapFromScene(map->chart()->mapToScene(
                 map->chart()->mapToPosition(ring, map->chart()->series().constLast()))));

    // Hovering a point names it.
    moveMouse(map->viewport(), QPoint(5, 5));
    moveMouse(map->viewport(), map->viewPosition(8));
    QTRY_COMPARE(map->hoverText(), QStringLiteral("丙\n类别 2"));
    moveMouse(map->viewport(), QPoint(5, 5));
    QTRY_COMPARE(map->hoverText(), QString());
}

void TestPerformanceFigures::classMapLooks() {
    TablesDb db;
    fill(db);
    std::vector<double> incomplete = Values(11, 1.0);
    incomplete[7] = std::numeric_limits<double>::quiet_NaN();
    addRow(db, Perf, QStringLiteral("缺"), incomplete, QStringLiteral("1"));
    addRow(db, Perf, QStringLiteral("九"), Values(20, 1.5), QStringLiteral("9"));
    auto w = openPerformance(db);
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdClassMap"), Qt::LeftButton);
    auto* window = qobject_cast<ChartWindow*>(w->classMapWindow());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    ClassMapView* map = ClassMapOf(window);
    // Nothing was thinned: the title says only what was left off and why.
    QCOMPARE(map->summary(), QStringLiteral("标准面料 6 块,面料 6 块;其中 1 块测量值不全,未画出"));
    QVERIFY(map->chart()->title().contains(map->summary()));
    QCOMPARE(window->accessibleName(), QStringLiteral("类别分布图"));
    QCOMPARE(window->accessibleDescription(), map->summary());
    // A class outside 1–7 keeps its own name; the standard set is drawn over the fabrics.
    QStringList names;
    for (QAbstractSeries* s : map->chart()->series())
        names << s->name();
    QCOMPARE(names, (QStringList{"面料 类别 1", "面料 类别 2", "面料 类别 9", "面料 未分类",
                                 "标准面料 类别 1", "标准面料 类别 2", "当前面料"}));
    QCOMPARE(map->describe(11), QStringLiteral("九\n类别 9"));
    // Eight classes' markers (seven and none) and any other class: every pair differs.
    QList<QImage> markers;
    for (int c = 0; c <= 8; ++c) {
        const QImage m = ClassMarker(c, 13, false);
        for (const QImage& other : markers)
            QVERIFY(m != other);
        // Its shape alone tells it too: the same shape in another colour is another shape.
        markers << m;
    }
    QList<QImage> shapes;
    for (int c = 0; c <= 8; ++c) {
        QImage m = ClassMarker(c, 13, true).convertToFormat(QImage::Format_Alpha8);
        for (const QImage& other : shapes)
            QVERIFY2(m != other, qPrintable(QString::number(c)));
        shapes << m;
    }
    // One scale on both axes: as many units per pixel across as up.
    const QRectF area = map->chart()->plotArea();
    const auto* x = qobject_cast<QValueAxis*>(map->chart()->axes(Qt::Horizontal).value(0));
    const auto* y = qobject_cast<QValueAxis*>(map->chart()->axes(Qt::Vertical).value(0));
    QVERIFY(x && y);
    const double across = (x->max() - x->min()) / area.width();
    const double up = (y->max() - y->min()) / area.height();
    QVERIFY2(std::abs(across - up) < 1e-6 * across,
             qPrintable(QStringLiteral("%1 %2").arg(across).arg(up)));
    window->resize(1300, 600);
    const auto equal = [&] {
        const QRectF wide = map->chart()->plotArea();
        const double a = (x->max() - x->min()) / wide.width();
        return wide.width() > area.width() &&
               std::abs(a - (y->max() - y->min()) / wide.height()) < 1e-6 * a;
    };
    QTRY_VERIFY(equal());
}

void TestPerformanceFigures::classMapThinsLargeSets() {
    // 6000 fabrics on top of each other in pairs of classes: far more points than the
    // grid has cells for them.
    TablesDb db;
    fill(db);
    QSqlDatabase sql = db.db();
    sql.transaction();
    for (int i = 0; i < 6000; ++i)
        addRow(db, Perf, QStringLiteral("批%1").arg(i), Values(11 + (i % 50) * 0.01, 1.0),
               QString::number(1 + i % 2));
    sql.commit();
    ClassMapView map(db.workspace().db(), ReadClassMapPoints(db.db()), std::nullopt);
    QCOMPARE(map.pointCount(), 6010);
    QVERIFY2(map.drawnCount() < 600, qPrintable(QString::number(map.drawnCount())));
    QVERIFY(map.chart()->title().contains(QStringLiteral("共画出 %1 个点").arg(map.drawnCount())));
}

void TestPerformanceFigures::similarFabricsGoTo() {
    TablesDb db;
    fill(db);
    auto w = openPerformance(db);
    moveToName(*w, QStringLiteral("甲"));
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdSimilar"), Qt::LeftButton);
    FrmSimilar* similar = w->similarWindow();
    QVERIFY(similar);
    QTableWidget* list = PartOf<QTableWidget>(similar, "lvwSimilar");
    // 乙 is half a unit from 甲 in every measurement, 丁 far in two, 丙 far in all.
    QCOMPARE(list->rowCount(), 3);
    QStringList names;
    for (int r = 0; r < list->rowCount(); ++r)
        names << list->item(r, 0)->text();
    QCOMPARE(names,
             (QStringList{QStringLiteral("乙"), QStringLiteral("丁"), QStringLiteral("丙")}));
    // One column per thing said: no second column of the same name.
    QStringList headers;
    for (int c = 0; c < list->columnCount(); ++c)
        headers << list->horizontalHeaderItem(c)->text();
    QCOMPARE(headers,
             (QStringList{"名称", "编号", "类别", "距离", "差别最大的测量值(本面料 → 该面料)"}));
    QCOMPARE(list->item(0, 2)->text(), QStringLiteral("1"));
    QCOMPARE(list->item(1, 2)->text(), QStringLiteral("未分类"));
    QCOMPARE(list->item(0, 1)->text(), QStringLiteral("(不在面料目录中)"));
    // 丁 differs from 甲 most in F-1 … no: F-1 is not classified; in C-2 (5 below 10).
    QCOMPARE(list->item(1, 4)->text().section(u'\n', 0, 0),
             QStringLiteral("C-2 弯曲长度(纬向) 16 → 0 mm"));
    QCOMPARE(list->item(1, 4)->text().count(u'\n'), 2); // three measurements
    // What a distance means: the median distance between standard fabrics of one class.
    QVERIFY2(PartOf<QLabel>(similar, "lblGuide")
                 ->text()
                 .startsWith(QStringLiteral("距离参考:同一类别的两块标准面料之间的距离,中位数为 ")),
             qPrintable(PartOf<QLabel>(similar, "lblGuide")->text()));

    // Typing in the list moves only the list's highlight, never the record.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(currentName(*w), QStringLiteral("甲"));
    clickCell(list, 2);
    QTest::mouseClick(PartOf<QPushButton>(similar, "cmdGo"), Qt::LeftButton);
    QCOMPARE(currentName(*w), QStringLiteral("丙"));
    // A double click goes too.
    const QRect cell = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(currentName(*w), QStringLiteral("乙"));
}

void TestPerformanceFigures::similarOfUnsavedFabric() {
    TablesDb db;
    fill(db);
    auto w = openPerformance(db);
    QTest::mouseClick(w->cmdAdd(), Qt::LeftButton);
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdSimilar"), Qt::LeftButton);
    QCOMPARE(m_dialogs->messages(),
             QStringList{QStringLiteral("当前面料尚未保存到数据库,无法查找相似面料")});
    QVERIFY(!w->similarWindow());
}

// file is the answer given to the save question, relative to the test folder; written is the file
// expected afterwards, empty when saving has to fail.
void TestPerformanceFigures::saveChart_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("written");
    QTest::newRow("png") << "图.png"
                         << "图.png";
    QTest::newRow("pdf") << "图.pdf"
                         << "图.pdf";
    QTest::newRow("no suffix: png") << "图"
                                    << "图.png";
    QTest::newRow("folder missing") << "无此文件夹/图.png"
                                    << "";
}

void TestPerformanceFigures::saveChart() {
    QFETCH(QString, file);
    QFETCH(QString, written);
    TablesDb db;
    fill(db);
    auto w = openPerformance(db);
    moveToName(*w, QStringLiteral("甲"));
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdFingerprint"), Qt::LeftButton);
    auto* window = qobject_cast<ChartWindow*>(w->fingerprintWindow());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QString path = QDir(db.folder()).filePath(file);
    m_dialogs->fileAnswers.push_back(path);
    QTest::mouseClick(PartOf<QPushButton>(window, "cmdSave"), Qt::LeftButton);
    QCOMPARE(m_dialogs->shown.front().kind, QStringLiteral("save"));
    QVERIFY(m_dialogs->shown.front().proposed.endsWith(QStringLiteral("性能指纹图-甲.png")));

    if (written.isEmpty()) {
        QCOMPARE(m_dialogs->messages(),
                 QStringList{QStringLiteral("无法写入文件 %1,请换一个文件夹或文件名再试")
                                 .arg(QDir::toNativeSeparators(path))});
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(window->isVisible()); // the chart stays for another try
        return;
    }
    const QString out = QDir(db.folder()).filePath(written);
    QCOMPARE(m_dialogs->messages(),
             QStringList{QStringLiteral("图表已保存到 %1").arg(QDir::toNativeSeparators(out))});
    if (out.endsWith(QStringLiteral(".png"))) {
        const QImage image(out);
        QCOMPARE(image.size(), window->view()->size());
        QString why;
        QVERIFY2(HasContent(image, &why), qPrintable(why));
    } else {
        const QString text = PdfText(out);
        QVERIFY2(text.contains(QStringLiteral("甲 的性能指纹图")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("E100-1")));
        // Its title is the chart's title as text, not the markup it is drawn from.
        QCOMPARE(PdfInfo(out).value(QStringLiteral("Title")), QStringLiteral("甲 的性能指纹图"));
        QCOMPARE(PdfInfo(out).value(QStringLiteral("Creator")), QStringLiteral("Orlevan"));
    }
}

void TestPerformanceFigures::dataSheetFromPerformanceWindow() {
    TablesDb db;
    fill(db);
    db.logIn(db.session().level(), QStringLiteral("张工"));
    OpenedUrls opened;
    auto w = openPerformance(db);
    moveToName(*w, QStringLiteral("甲"));
    const QString path = QDir(db.folder()).filePath(QStringLiteral("报告.pdf"));
    m_dialogs->fileAnswers.push_back(path);
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdSheet"), Qt::LeftButton);
    QVERIFY(m_dialogs->shown.front().proposed.endsWith(QStringLiteral("面料报告-甲.pdf")));
    QVERIFY(QFileInfo::exists(path));
    // Made for the user alone, as the exported list is.
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    // Opened with the desktop's viewer, or, without one, the user is told where it is.
    QVERIFY(opened.urls == QList<QUrl>{QUrl::fromLocalFile(path)} ||
            m_dialogs->messages().value(0).contains(QDir::toNativeSeparators(path)));

    // One page, its text text: the header, every measurement by name and unit, the
    // band and how far outside, the sewing rows of its class.
    QCOMPARE(PdfInfo(path).value(QStringLiteral("Pages")), QStringLiteral("1"));
    const QString text = PdfText(path);
    for (const QString& expected :
         {QStringLiteral("面料报告"),
          QStringLiteral("甲"),
          QStringLiteral("编号"),
          QStringLiteral("2001"),
          QStringLiteral("原料"),
          QStringLiteral("真丝"),
          QStringLiteral("组织"),
          QStringLiteral("轻薄平纹"),
          QStringLiteral("1(本类 3 块标准面料)"),
          QStringLiteral("数据库"),
          QDir::toNativeSeparators(db.path()),
          QStringLiteral("打印人"),
          QStringLiteral("张工"),
          QStringLiteral("打印日期"),
          QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
          QStringLiteral("类别 1 的范围"),
          QStringLiteral("甲 的性能指纹图"),
          QStringLiteral("成型性(经向)"),
          QStringLiteral("mm²"),
          QStringLiteral("弯曲刚度(纬向)"),
          QStringLiteral("µN·m"),
          QStringLiteral("伸长率(100 gf/cm,经向)"),
          QStringLiteral("斜向伸长率(5 gf/cm)"),
          QStringLiteral("剪切刚度"),
          QStringLiteral("N/m"),
          QStringLiteral("表面厚度"),
          QStringLiteral("面密度"),
          QStringLiteral("g/m²"),
          QStringLiteral("E100-2"),
          QStringLiteral("133×72"),
          QStringLiteral("范围:类别 1 的 3 块标准面料标准分数的均值 ± 2 个标准差"),
          QStringLiteral("3500针/分"),
          QStringLiteral("涤纶长丝线"),
          QStringLiteral("4200针/分"),
          QStringLiteral("打印人:张工")})
        QVERIFY2(text.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in:\n") + text));
    // The file says what it is, who printed it and where it came from.
    const QMap<QString, QString> info = PdfInfo(path);
    QCOMPARE(info.value(QStringLiteral("Title")), QStringLiteral("面料报告 甲"));
    QCOMPARE(info.value(QStringLiteral("Author")), QStringLiteral("张工"));
    QVERIFY2(info.value(QStringLiteral("Subject")).contains(QDir::toNativeSeparators(db.path())),
             qPrintable(info.value(QStringLiteral("Subject"))));
    QCOMPARE(info.value(QStringLiteral("Creator")), QStringLiteral("Orlevan"));
    // Only the sewing rows of its own class.
    QVERIFY(!text.contains(QStringLiteral("2800针/分")));
    // Its fonts travel with it: the Song face, embedded.
    QProcess fonts;
    fonts.start(QStringLiteral("pdffonts"), {path});
    QVERIFY(fonts.waitForFinished(30000));
    const QStringList fontLines =
        QString::fromUtf8(fonts.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(!fontLines.isEmpty());
    for (const QString& line : fontLines) {
        const QStringList cells = line.simplified().split(u' ');
        // name type… encoding emb sub uni object id: emb is the fifth field from the end.
        QVERIFY2(cells.size() >= 6 && cells[cells.size() - 5] == QLatin1String("yes"),
                 qPrintable(line));
    }
    QVERIFY(fontLines.filter(QStringLiteral("UMing")).size() == 1);
    // The photograph is in it as a picture.
    QProcess images;
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    QVERIFY(images.waitForFinished(30000));
    const QStringList lines =
        QString::fromUtf8(images.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3); // two heading lines, one image
    QVERIFY2(lines[2].contains(QStringLiteral(" 120 ")) &&
                 lines[2].contains(QStringLiteral(" 80 ")),
             qPrintable(lines[2]));
}

void TestPerformanceFigures::dataSheetOutsideAndClassAsNumber() {
    TablesDb db;
    fill(db);
    // 丁 lies below the whole set's band in C-2 (0 against 15 … 43): the table says by
    // how much, in the band's standard deviations: (score − 0) / 1 for the whole set.
    const QString path = QDir(db.folder()).filePath(QStringLiteral("丁.pdf"));
    const FabricSheet sheet = ReadFabricSheet(db.workspace().db(), QStringLiteral("丁"));
    QVERIFY(sheet.print);
    QVERIFY(sheet.print->outside[5]);
    QCOMPARE(sheet.print->outsideCount, 1);
    const double c2[6] = {15, 16.5, 16.5, 40, 43, 39.5}; // C-2 of the six standard rows
    double mean = 0;
    for (double v : c2)
        mean += v / 6;
    double square = 0;
    for (double v : c2)
        square += (v - mean) * (v - mean);
    const double score = (0 - mean) / std::sqrt(square / 5);
    QVERIFY(std::abs(sheet.print->departure[5] - score) < 1e-9);
    WriteFabricSheetPdf(sheet, path);
    const QString text = PdfText(path);
    QVERIFY2(text.contains(QStringLiteral("超出 ") + QString::number(score, 'f', 2)),
             qPrintable(text));
    // A class stored as "1.0" is class 1: its band and its sewing rows.
    db.exec(QStringLiteral("UPDATE \"tbl织物性能\" SET \"类别\" = '1.0' WHERE \"名称\" = '甲'"));
    const QString other = QDir(db.folder()).filePath(QStringLiteral("甲.pdf"));
    WriteFabricSheetPdf(ReadFabricSheet(db.workspace().db(), QStringLiteral("甲")), other);
    const QString asNumber = PdfText(other);
    for (const QString& expected : {QStringLiteral("类别 1.0 的范围"), QStringLiteral("3500针/分"),
                                    QStringLiteral("4200针/分")})
        QVERIFY2(asNumber.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in:\n") + asNumber));
    QVERIFY(!asNumber.contains(QStringLiteral("2800针/分")));
}

void TestPerformanceFigures::dataSheetOfLongDescription() {
    // 10,000 characters of 说明 in numbered lines, and more sewing rows than a page holds.
    TablesDb db;
    fill(db);
    QString description;
    for (int i = 0; description.size() < 10000; ++i)
        description += QStringLiteral("第%1行说明面料的一处细节,写得长一些,好让它占满一行。\r\n")
                           .arg(i, 4, 10, QLatin1Char('0'));
    db.exec(QStringLiteral("UPDATE tblProduct SET \"说明\" = ? WHERE id = 1"), {description});
    for (int i = 0; i < 70; ++i)
        db.exec(QStringLiteral("INSERT INTO \"tbl缝纫工艺\" (\"缝线类型\", \"缝线速度\", \"针号\") "
                               "VALUES ('1', ?, '12号')"),
                {QStringLiteral("%1转").arg(5000 + i)});
    const QString path = QDir(db.folder()).filePath(QStringLiteral("长.pdf"));
    WriteFabricSheetPdf(ReadFabricSheet(db.workspace().db(), QStringLiteral("甲")), path);
    const int pages = PdfInfo(path).value(QStringLiteral("Pages")).toInt();
    qWarning() << "DEBUG" << description.size()
               << ReadFabricSheet(db.workspace().db(), QStringLiteral("甲")).description.size();
    QVERIFY2(pages >= 4, qPrintable(QString::number(pages)));
    QStringList pageText;
    for (int p = 1; p <= pages; ++p)
        pageText << PdfText(path, p);
    const auto pageOf = [&](const QString& what) {
        for (int p = 0; p < pages; ++p)
            if (pageText[p].contains(what))
                return p + 1;
        return 0;
    };
    // Whole lines per page: every line of 说明 is on exactly one page, whole.
    const QStringList lines = description.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        int on = 0;
        for (const QString& t : pageText)
            on += int(t.count(line.left(5)));
        QVERIFY2(on == 1, qPrintable(line + QStringLiteral(" on %1 pages").arg(on)));
        QVERIFY2(pageText[pageOf(line.left(5)) - 1].contains(line), qPrintable(line));
    }
    // The photograph beside the entry, on the first page.
    QProcess images;
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    QVERIFY(images.waitForFinished(30000));
    const QStringList imageLines =
        QString::fromUtf8(images.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(imageLines.size(), 3);
    QCOMPARE(imageLines[2].simplified().section(u' ', 0, 0), QStringLiteral("1"));
    QCOMPARE(pageOf(QStringLiteral("2001")), 1);
    // Headings stay with what they head.
    QCOMPARE(pageOf(QStringLiteral("性能测量值")), pageOf(QStringLiteral("成型性(经向)")));
    QCOMPARE(pageOf(QStringLiteral("缝纫工艺 ")), pageOf(QStringLiteral("3500针/分")));
    // The sewing table runs over a page break: closed by a line under its last row on the
    // first page, its heading row repeated with a line over it on the next.
    const int first = pageOf(QStringLiteral("5000转"));
    const int last = pageOf(QStringLiteral("5069转"));
    QVERIFY2(first > 0 && last > first, qPrintable(QStringLiteral("%1 %2").arg(first).arg(last)));
    const QList<PdfWord> words = PdfWords(path);
    double lastRowBottom = 0;
    double nextRowTop = 1e9;
    double left = 1e9;
    double right = 0;
    for (const PdfWord& w : words) {
        if (w.page == first && w.text.endsWith(QStringLiteral("转"))) {
            lastRowBottom = std::max(lastRowBottom, w.box.bottom());
            left = std::min(left, w.box.left());
        }
        if (w.page == first && w.text == QStringLiteral("12号"))
            right = std::max(right, w.box.right());
        if (w.page == first + 1 && w.text == QStringLiteral("缝线类型"))
            nextRowTop = std::min(nextRowTop, w.box.top());
    }
    QVERIFY(lastRowBottom > 0 && nextRowTop < 1e9 && right > left);
    const auto ruled = [&](int page, double from, double to) {
        // A dark line across the table's columns between from and to (points).
        const QImage image = PdfPage(path, page, 144);
        for (int y = int(from * 2); y <= int(to * 2) && y < image.height(); ++y) {
            int dark = 0;
            for (int x = int(left * 2); x < int(right * 2); ++x)
                dark += qGray(image.pixel(x, y)) < 200;
            if (dark > 0.9 * (right - left) * 2)
                return true;
        }
        return false;
    };
    QVERIFY(ruled(first, lastRowBottom, lastRowBottom + 6));
    QVERIFY(ruled(first + 1, nextRowTop - 6, nextRowTop));
}

void TestPerformanceFigures::dataSheetChartTextIsReadable() {
    // The fingerprint's axis and legend text on the A4 page: 8 points or more. A word's
    // box is its face's height: 1.16 × the size for DejaVu Sans (Latin), 1.03 × for
    // the Song face.
    TablesDb db;
    fill(db);
    const QString path = QDir(db.folder()).filePath(QStringLiteral("图.pdf"));
    WriteFabricSheetPdf(ReadFabricSheet(db.workspace().db(), QStringLiteral("甲")), path);
    const QList<PdfWord> words = PdfWords(path);
    double top = 0;
    double bottom = 0;
    for (const PdfWord& w : words) {
        if (w.text.contains(QStringLiteral("的性能指纹图")))
            top = w.box.bottom();
        if (w.text.startsWith(QStringLiteral("范围:")))
            bottom = w.box.top();
    }
    QVERIFY(top > 0 && bottom > top);
    int checked = 0;
    static const QRegularExpression latin(QStringLiteral("^[A-Za-z0-9.+\\-]+$"));
    for (const PdfWord& w : words) {
        if (w.box.top() < top + 12 || w.box.bottom() > bottom)
            continue; // the chart's title and its summary lines are larger
        const double size = w.box.height() / (latin.match(w.text).hasMatch() ? 1.164 : 1.036);
        QVERIFY2(size >= 7.95, qPrintable(w.text + QStringLiteral(" %1 pt").arg(size)));
        ++checked;
    }
    QVERIFY2(checked >= 16 + 7 + 3, qPrintable(QString::number(checked))); // labels, ticks, legend
}

void TestPerformanceFigures::dataSheetAsksAgainWhenFolderIsNotWritable() {
    TablesDb db;
    fill(db);
    OpenedUrls opened;
    auto w = openPerformance(db);
    const QString bad = QDir(db.folder()).filePath(QStringLiteral("无此文件夹/报告.pdf"));
    const QString good = QDir(db.folder()).filePath(QStringLiteral("报告"));
    m_dialogs->fileAnswers = {bad, good};
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdSheet"), Qt::LeftButton);
    QStringList saves;
    for (const auto& s : m_dialogs->shown)
        if (s.kind == QLatin1String("save"))
            saves << s.proposed;
    QCOMPARE(saves.size(), 2);
    QCOMPARE(saves[1], bad); // asked again where the failed one was meant to go
    QVERIFY(m_dialogs->messages().value(0).startsWith(
        QStringLiteral("无法写入文件 %1,请换一个文件夹或文件名再试")
            .arg(QDir::toNativeSeparators(bad))));
    QVERIFY(!QFileInfo::exists(bad));
    QVERIFY(PdfText(good + QStringLiteral(".pdf")).contains(QStringLiteral("面料报告")));

    // Cancelling the question writes nothing and says nothing.
    m_dialogs.get().clear();
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdSheet"), Qt::LeftButton);
    QCOMPARE(m_dialogs->messages(), QStringList());
}

void TestPerformanceFigures::dataSheetFromFabricEntry() {
    TablesDb db;
    fill(db);
    db.logIn(UserLevelOf(QStringLiteral("1")));
    OpenedUrls opened;
    FrmProduct product(db.workspace());
    product.show();
    QVERIFY(QTest::qWaitForWindowExposed(&product));
    QCOMPARE(PartOf<QPushButton>(&product, "cmdSheet")->text(), QStringLiteral("面料报告"));
    const QString path = QDir(db.folder()).filePath(QStringLiteral("目录报告.pdf"));
    m_dialogs->fileAnswers.push_back(path);
    QTest::mouseClick(PartOf<QPushButton>(&product, "cmdSheet"), Qt::LeftButton);
    const QString text = PdfText(path);
    for (const QString& expected : {QStringLiteral("甲"), QStringLiteral("2001"),
                                    QStringLiteral("类别:1"), QStringLiteral("3500针/分")})
        QVERIFY2(text.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in:\n") + text));
}

QTEST_MAIN(TestPerformanceFigures)
#include "support/moc_openedurls.cpp"
#include "tst_performancefigures.moc"
