// The seam window: importing a seam image into the image folder, the 主观类别 box written
// to the record at once, and the two gradings started from its buttons.

#include "tablesfixture.h"

#include "controls/usrtext.h"
#include "data/demodata.h"
#include "support/desktopprograms.h"
#include "support/parts.h"
#include "tables/frmcalc.h"
#include "tables/frmtblseam.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace {

// Each window test works on a scratch TablesDb, lets ScopedScriptedDialogs answer and record the
// dialogs, then presses the window's own buttons by name. The checks compare three layers: the
// text in a box, the recordset's value for the field, and the column stored in the database. The
// gap between the last two is the point of many tests, since a value can wait in the recordset
// until the row is left or 更新 is pressed. Rows are seeded before the window opens, and the
// database is declared first so that it is destroyed after the window that uses its workspace.
const QString Seam = QStringLiteral("tbl线缝");

// A real JPEG file of one colour.
void writeJpeg(const QString& path, QColor colour) {
    // The format is forced to JPG below whatever the suffix, so the colour is the only thing that
    // makes two of these files differ.
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(colour);
    // QImage::save creates no folders, so the image folder is made here the first time a test
    // writes into it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // qFatal ends the whole test program: a missing picture would make the later comparisons
    // meaningless.
    if (!image.save(path, "JPG"))
        qFatal("cannot write %s", qPrintable(path));
}

// A file that cannot be opened gives an empty array, the same as an empty file. Two missing files
// therefore compare equal, so a check built on this needs another one that the file is really
// there.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds one seam row. The values are bound by position, so their order must follow the column list:
// detail4, diagonal5, detail5, the double-seam flag, then the grey, entropy and energy figures and
// the file name. The two grade columns are not named, and the tests that need a grade set it with
// an UPDATE of their own.
void addSeam(const TablesDb& db, const SeamFeatures& f, bool doubleSeam, const QString& file) {
    db.exec(QStringLiteral(
                "INSERT INTO \"tbl线缝\" (\"第4分析尺度水平细节系数标准差\", "
                "\"第5分析尺度水平对角系数标准差\", \"第5分析尺度水平细节系数标准差\", \"双线缝\", "
                "\"图像灰度标准差\", \"图像熵\", \"小波能量\", \"文件\") VALUES (?,?,?,?,?,?,?,?)"),
            {f.detail4, f.diagonal5, f.detail5, doubleSeam, f.greyStd, f.entropy, f.energy, file});
}

// Opens the window on the rows already in the database and hands it to the caller, who must let it
// go before the database. A window that is not exposed in time gives only a warning, so the test
// goes on and fails at its own check, if at all.
std::unique_ptr<FrmTblSeam> openSeam(const TablesDb& db) {
    auto w = std::make_unique<FrmTblSeam>(db.workspace());
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

} // namespace

// Qt Test calls initTestCase_data once and then repeats every test for each row it added, with
// init run before each of them. A slot ending in _data feeds the test of the same name, so the two
// must be renamed together.
class TestFrmTblSeam : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void init() { UseBackendOfThisRow(); }
    void layout();
    void gridCaptionsReadable();
    void importCopiesImageAndSetsRecord();
    void importReplacesFileOfSameName();
    void importCancelledOrFailedChangesNothing();
    void subjectiveBoxWritesRecordAtOnce();
    void subjectiveBoxTakesOnlyAGrade_data();
    void subjectiveBoxTakesOnlyAGrade();
    void objectiveGradeShowsAtOnceAsPendingChange();
    void objectiveGradeFailureShowsError();
    void subjectiveGradingWindowSetsTheGrade();
    void viewImageOpensOnlyPicturesOfTheImageFolder_data();
    void viewImageOpensOnlyPicturesOfTheImageFolder();
    void objectiveGradeBoxShowsWhatFits();
};

// Pins the control numbers the other tests rely on: text box 4 is the file name, 8 the 主观类别 and 9
// the 客观类别. Text boxes and check boxes are numbered separately, so box 4 of each kind is bound to
// a different field.
void TestFrmTblSeam::layout() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    auto w = openSeam(db);
    QCOMPARE(w->objectName(), QStringLiteral("frmtbl线缝"));
    QCOMPARE(w->windowTitle(), QStringLiteral("tbl线缝"));
    QCOMPARE(w->txtFields(4)->property("DataField").toString(), QStringLiteral("文件"));
    QCOMPARE(w->lblLabels(4)->text(), QStringLiteral("图样:"));
    QCOMPARE(w->chkFields(4)->property("DataField").toString(), QStringLiteral("双线缝"));
    QCOMPARE(w->txtFields(8)->property("DataField").toString(), QStringLiteral("主观类别"));
    QCOMPARE(w->txtFields(9)->property("DataField").toString(), QStringLiteral("客观类别"));
    QCOMPARE(PartOf<QPushButton>(w, "Command1")->text(), QStringLiteral("级别判定"));
    QCOMPARE(PartOf<QPushButton>(w, "Command2")->text(), QStringLiteral("导入图片"));
    QCOMPARE(PartOf<QPushButton>(w, "Command3")->text(), QStringLiteral("查看图片"));
    QCOMPARE(PartOf<QPushButton>(w, "Command4")->text(), QStringLiteral("主观判定"));
    QCOMPARE(w->grdDataGrid()->model()->columnCount(), 11);
}

// The long feature names differ only at their start ("第4…", "第5…"): every grid caption
// shows whole, after loading and after 刷新.
void TestFrmTblSeam::gridCaptionsReadable() {
    TablesDb db;
    addSeam(db, {}, 0, QStringLiteral("a.jpg"));
    ScopedScriptedDialogs dialogs;
    auto w = openSeam(db);
    // The helper lists the captions that are cut off, so an empty list is the passing result, and
    // a failure names the columns at fault.
    QCOMPARE(clippedHeaders(w->grdDataGrid()), QStringList());
    PartOf<QPushButton>(w, "cmdRefresh")->click();
    QCOMPARE(clippedHeaders(w->grdDataGrid()), QStringList());
    QVERIFY(dialogs->messages().isEmpty());
}

// Follows one import through all its layers: the file copied into tu, the name in the box, the
// pending value in the recordset, and last the stored column.
void TestFrmTblSeam::importCopiesImageAndSetsRecord() {
    TablesDb db;
    addSeam(db, {}, 0, QStringLiteral("old.jpg"));
    QTemporaryDir outside;
    // The name holds Chinese characters and a space, so a path mangled on the way would show as a
    // missing copy.
    const QString source = outside.filePath(QStringLiteral("线缝 1.jpg"));
    writeJpeg(source, Qt::red);
    ScopedScriptedDialogs dialogs;
    // The answer has to be queued before the click, because the file dialog asks for it while the
    // click is still being handled.
    dialogs->fileAnswers.push_back(source);
    auto w = openSeam(db);

    PartOf<QPushButton>(w, "Command2")->click();
    // One dialog in all, and further down no messages: a successful import asks for the file and
    // says nothing more.
    QCOMPARE(dialogs->shown.size(), size_t(1));
    QCOMPARE(dialogs->shown[0].kind, QStringLiteral("file"));
    QVERIFY(dialogs->shown[0].proposed.contains(QStringLiteral("(*.jpg)"))); // the filter
    QVERIFY(dialogs->messages().isEmpty());
    const QString copied = db.folder() + QStringLiteral("/tu/线缝 1.jpg");
    QCOMPARE(bytesOf(copied), bytesOf(source));
    // Byte equality alone would also hold for two unreadable files; loading the copy proves that a
    // real picture arrived.
    QVERIFY(!QImage(copied).isNull());
    QCOMPARE(w->txtFields(4)->text(), QStringLiteral("线缝 1.jpg"));
    // A pending change of the record while browsing, written when the row is left.
    QCOMPARE(w->recordset()->value(QStringLiteral("文件")).toString(),
             QStringLiteral("线缝 1.jpg"));
    // The database still has the old name here, which shows that the import only changes the
    // recordset.
    QCOMPARE(db.column(Seam, QStringLiteral("文件")), QStringList{"old.jpg"});
    // With a single row there is no other row to move to, so 编辑 followed by 更新 is used to store
    // the waiting change.
    PartOf<QPushButton>(w, "cmdEdit")->click();
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QCOMPARE(db.column(Seam, QStringLiteral("文件")), QStringList{"线缝 1.jpg"});
}

void TestFrmTblSeam::importReplacesFileOfSameName() {
    TablesDb db;
    addSeam(db, {}, 0, QStringLiteral("a.jpg"));
    addSeam(db, {}, 0, QStringLiteral("b.jpg"));
    const QString inFolder = db.folder() + QStringLiteral("/tu/seam.jpg");
    writeJpeg(inFolder, Qt::blue);
    QTemporaryDir outside;
    const QString source = outside.filePath(QStringLiteral("seam.jpg"));
    writeJpeg(source, Qt::green);
    // Guards the test itself: if both pictures had the same bytes, the later comparison would pass
    // even when nothing was replaced.
    QVERIFY(bytesOf(source) != bytesOf(inFolder));

    ScopedScriptedDialogs dialogs;
    // One answer for each of the three import clicks, in order: the outside file on the first row,
    // the same file on the second, and then the copy inside tu on the first row again.
    dialogs->fileAnswers = {source, source, inFolder};
    auto w = openSeam(db);
    PartOf<QPushButton>(w, "Command2")->click();
    QCOMPARE(bytesOf(inFolder), bytesOf(source));
    // Leaving the first row stores its new file name; cmdFirst below does the same for the second
    // row.
    PartOf<QPushButton>(w, "cmdNext")->click();
    PartOf<QPushButton>(w, "Command2")->click();
    PartOf<QPushButton>(w, "cmdFirst")->click();
    // Both records name the one (new) image.
    QCOMPARE(db.column(Seam, QStringLiteral("文件")), (QStringList{"seam.jpg", "seam.jpg"}));

    // Choosing the image already in the folder keeps it whole.
    PartOf<QPushButton>(w, "Command2")->click();
    // Source and target are the same file here. An import that removed the target before copying
    // would destroy the only copy, so the bytes must still match the outside original.
    QCOMPARE(bytesOf(inFolder), bytesOf(source));
    // Hidden files are listed too, so a temporary file left behind by the replacement would fail
    // the test.
    QCOMPARE(QDir(db.folder() + QStringLiteral("/tu")).entryList(QDir::Files | QDir::Hidden),
             QStringList{"seam.jpg"});
    QVERIFY(dialogs->messages().isEmpty());
}

void TestFrmTblSeam::importCancelledOrFailedChangesNothing() {
    TablesDb db;
    addSeam(db, {}, 0, QStringLiteral("a.jpg"));
    ScopedScriptedDialogs dialogs;
    auto w = openSeam(db);

    // No file answer has been queued, so the dialog returns as if the user had cancelled it.
    PartOf<QPushButton>(w, "Command2")->click(); // the dialog is cancelled
    QCOMPARE(w->txtFields(4)->text(), QStringLiteral("a.jpg"));
    QVERIFY(!w->recordset()->hasPendingChanges());
    QVERIFY(dialogs->messages().isEmpty());

    // A file that cannot be read: the failure is told, the box and the record keep the
    // old name, and no file appears in the folder.
    dialogs->fileAnswers.push_back(db.folder() + QStringLiteral("/nowhere/missing.jpg"));
    // The queued path lies in a folder that was never made, so the copy must fail. Exactly one
    // message tells it, under the application's title.
    PartOf<QPushButton>(w, "Command2")->click();
    QCOMPARE(dialogs->messages().size(), 1);
    QCOMPARE(dialogs->shown.back().title, QStringLiteral("Orlevan"));
    QCOMPARE(w->txtFields(4)->text(), QStringLiteral("a.jpg"));
    QVERIFY(!w->recordset()->hasPendingChanges());
    QVERIFY(!QFile::exists(db.folder() + QStringLiteral("/tu/missing.jpg")));

    // Viewing with an empty box does nothing and says nothing.
    retype(w->txtFields(4), QString());
    // Drops the error recorded above, so that the last check sees only what viewing adds.
    dialogs->clear();
    PartOf<QPushButton>(w, "Command3")->click();
    QVERIFY(dialogs->shown.empty());
}

void TestFrmTblSeam::subjectiveBoxWritesRecordAtOnce() {
    TablesDb db;
    addSeam(db, {}, 0, QStringLiteral("a.jpg"));
    addSeam(db, {}, 1, QStringLiteral("b.jpg"));
    // Both rows start with the same grade, so a value written to the wrong row stands out in the
    // column.
    db.exec(QStringLiteral("UPDATE \"tbl线缝\" SET \"主观类别\" = '2'"));
    ScopedScriptedDialogs dialogs;
    auto w = openSeam(db);
    // Showing rows is no change of the box: moves leave the record unchanged.
    PartOf<QPushButton>(w, "cmdNext")->click();
    PartOf<QPushButton>(w, "cmdPrevious")->click();
    // Moving fills the box by program too. If that counted as an edit, merely browsing would leave
    // a pending change on each row shown.
    QVERIFY(!w->recordset()->hasPendingChanges());

    // Set by the program (as the grading window does), while browsing.
    w->txtFields(8)->setText(QStringLiteral("4"));
    // The recordset has the new grade straight after setText, with no focus change or 更新 in
    // between.
    QCOMPARE(w->recordset()->value(QStringLiteral("主观类别")).toString(), QStringLiteral("4"));
    PartOf<QPushButton>(w, "cmdNext")->click();
    // Moving on stored the 4 in the first row and left the second row's 2 alone.
    QCOMPARE(db.column(Seam, QStringLiteral("主观类别")), (QStringList{"4", "2"}));
    // Typed, and emptied: the empty text reaches the record.
    retype(w->txtFields(8), QStringLiteral("5"));
    w->txtFields(8)->setText(QString());
    QCOMPARE(w->recordset()->value(QStringLiteral("主观类别")).toString(), QString());
    // Emptying the box stores an empty text, not null. The two differ in the column check as well,
    // where a null reads as "<null>".
    QVERIFY(!w->recordset()->value(QStringLiteral("主观类别")).isNull());
    PartOf<QPushButton>(w, "cmdFirst")->click();
    QCOMPARE(db.column(Seam, QStringLiteral("主观类别")), (QStringList{"4", ""}));
    QVERIFY(dialogs->messages().isEmpty());
}

// Each row is a typed text and whether it may be stored. Grades run from 1 to 5 and a half grade
// counts; \"9x\" starts with a digit, so a check that read only the leading number would still
// have to refuse it.
void TestFrmTblSeam::subjectiveBoxTakesOnlyAGrade_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    QTest::newRow("9x") << "9x" << false;
    QTest::newRow("above 5") << "6" << false;
    QTest::newRow("below 1") << "0" << false;
    QTest::newRow("letters") << "abc" << false;
    QTest::newRow("a whole grade") << "3" << true;
    QTest::newRow("a half grade") << "4.5" << true;
    QTest::newRow("the lowest") << "1" << true;
    QTest::newRow("emptied: not graded") << "" << true;
}

// 编辑, a grade typed into 主观类别, 更新: what the grading window refuses is refused here
// too, with its message, and the record keeps its grade; leaving the row is refused alike.
void TestFrmTblSeam::subjectiveBoxTakesOnlyAGrade() {
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    TablesDb db;
    addSeam(db, {}, 0, QStringLiteral("a.jpg"));
    addSeam(db, {}, 0, QStringLiteral("b.jpg"));
    db.exec(QStringLiteral("UPDATE \"tbl线缝\" SET \"主观类别\" = '2'"));
    ScopedScriptedDialogs dialogs;
    auto w = openSeam(db);
    PartOf<QPushButton>(w, "cmdEdit")->click();
    retype(w->txtFields(8), typed);
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    // Accepted text ends the editing and is stored just as typed, in the current row only. The
    // refusal steps below do not apply to it.
    if (taken) {
        QVERIFY(dialogs->messages().isEmpty());
        QVERIFY(!w->isEditing());
        QCOMPARE(db.column(Seam, QStringLiteral("主观类别")), (QStringList{typed, "2"}));
        return;
    }
    QCOMPARE(dialogs->messages(), QStringList{SubjectiveGradeRefused});
    QVERIFY(w->isEditing());
    // The refused text stays in the box with the focus on it, and the form stays in editing, so
    // the user can correct it without typing it again.
    QCOMPARE(w->txtFields(8)->text(), typed); // kept to be mended
    QCOMPARE(QApplication::focusWidget(), w->txtFields(8));
    // 取消 drops the refused text. Only then can the window move on, and both rows still have their
    // old grade.
    PartOf<QPushButton>(w, "cmdCancel")->click();
    PartOf<QPushButton>(w, "cmdNext")->click();
    QCOMPARE(db.column(Seam, QStringLiteral("主观类别")), (QStringList{"2", "2"}));

    // Browsing, the box writes at once: moving on is refused the same way.
    dialogs->clear();
    retype(w->txtFields(8), typed);
    PartOf<QPushButton>(w, "cmdFirst")->click();
    QCOMPARE(dialogs->messages(), QStringList{SubjectiveGradeRefused});
    // Positions count from 1, so 2 means the window is still on the second row: the refused move
    // did not happen.
    QCOMPARE(w->recordset()->AbsolutePosition(), 2);
    QCOMPARE(db.column(Seam, QStringLiteral("主观类别")), (QStringList{"2", "2"}));
}

void TestFrmTblSeam::objectiveGradeShowsAtOnceAsPendingChange() {
    TablesDb db(true); // the grade tables and their views
    // The rows get standard features of known grades, 3 for a single seam and 4 for a double one,
    // so the computed grade can be checked against a known number.
    addSeam(db, StandardSeamFeatures(false, 3), 0, QStringLiteral("single.jpg"));
    addSeam(db, StandardSeamFeatures(true, 4), 1, QStringLiteral("double.jpg"));
    ScopedScriptedDialogs dialogs;
    auto w = openSeam(db);

    PartOf<QPushButton>(w, "Command1")->click();
    QCOMPARE(dialogs->messages(), QStringList{"生成成功!"});
    QCOMPARE(dialogs->shown.front().style, 0);
    QCOMPARE(dialogs->shown.front().title, AppTitle);
    const QString single = w->txtFields(9)->text();
    QVERIFY2(!single.isEmpty(), "the grade shows at once");
    QCOMPARE(w->recordset()->value(QStringLiteral("客观类别")).toString(), single);
    // Both columns still read as null: the grade is in the box and the recordset, but nothing has
    // been written yet.
    QCOMPARE(db.column(Seam, QStringLiteral("客观类别")), (QStringList{"<null>", "<null>"}));
    QCOMPARE(single, QStringLiteral("3")); // the standard seam of grade 3

    // In the editing form, 取消 discards the grade.
    PartOf<QPushButton>(w, "cmdNext")->click(); // stores the first grade
    QCOMPARE(db.column(Seam, QStringLiteral("客观类别")).first(), single);
    PartOf<QPushButton>(w, "cmdEdit")->click();
    PartOf<QPushButton>(w, "Command1")->click();
    QVERIFY(!w->txtFields(9)->text().isEmpty());
    PartOf<QPushButton>(w, "cmdCancel")->click();
    // The second row's grade was computed while editing and dropped by 取消, so its column is still
    // null.
    QCOMPARE(db.column(Seam, QStringLiteral("客观类别")).last(), QStringLiteral("<null>"));

    // Typed features not yet saved are the ones graded.
    PartOf<QPushButton>(w, "cmdLast")->click();
    // The stored row has the features of grade 4, and the boxes are now given those of grade 2.
    // The result tells which of the two sets was graded.
    const SeamFeatures two = StandardSeamFeatures(true, 2);
    // Seventeen significant digits bring a double back exactly from its text, so the typed
    // features equal the standard ones.
    retype(w->txtFields(5), QString::number(two.greyStd, 'g', 17));
    retype(w->txtFields(6), QString::number(two.entropy, 'g', 17));
    retype(w->txtFields(7), QString::number(two.energy, 'g', 17));
    retype(w->txtFields(3), QString::number(two.detail5, 'g', 17));
    retype(w->txtFields(2), QString::number(two.diagonal5, 'g', 17));
    retype(w->txtFields(1), QString::number(two.detail4, 'g', 17));
    dialogs->clear();
    PartOf<QPushButton>(w, "Command1")->click();
    QCOMPARE(dialogs->messages(), QStringList{"生成成功!"});
    const double graded = w->txtFields(9)->text().toDouble();
    // A grade below 3 can only come from the typed values, as the stored features belong to grade
    // 4. An empty or non-numeric box would convert to 0 and fail the lower bound.
    QVERIFY2(graded > 0 && graded < 3, qPrintable(w->txtFields(9)->text()));
}

void TestFrmTblSeam::objectiveGradeFailureShowsError() {
    TablesDb db(true);
    // The row has no features to grade but does have an old grade of 7, so the test can see
    // whether a failed grading touches it.
    db.exec(QStringLiteral("INSERT INTO \"tbl线缝\" (\"文件\", \"客观类别\") VALUES ('x.jpg', 7)"));
    ScopedScriptedDialogs dialogs;
    auto w = openSeam(db);
    PartOf<QPushButton>(w, "Command1")->click();
    const QStringList shown = dialogs->messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown[0] != QStringLiteral("生成成功!"));
    QCOMPARE(dialogs->shown.back().title, QStringLiteral("Orlevan"));
    // The failed grading leaves the 7 in the box and no pending change behind.
    QCOMPARE(w->txtFields(9)->text(), QStringLiteral("7"));
    QVERIFY(!w->recordset()->hasPendingChanges());

    // A refused text in a feature box stops the grading before it reads the record.
    retype(w->txtFields(5), QStringLiteral("abc"));
    dialogs->clear();
    PartOf<QPushButton>(w, "Command1")->click();
    QCOMPARE(dialogs->messages().size(), 1);
    // The message names the field of box 5, so it was the refused text there that stopped the
    // grading.
    QVERIFY(dialogs->messages()[0].contains(QStringLiteral("图像灰度标准差")));
}

void TestFrmTblSeam::subjectiveGradingWindowSetsTheGrade() {
    TablesDb db;
    addSeam(db, {}, 1, QStringLiteral("a.jpg"));
    ScopedScriptedDialogs dialogs;
    auto w = openSeam(db);

    bool modal = false;
    QString title;
    // The handler must be set up before the button is clicked: the grading window is modal, and
    // the click does not return until that window closes.
    auto ran = whenShown<FrmCalc>([&](FrmCalc* calc) {
        modal = calc->isModal();
        title = calc->windowTitle();
        auto* grade = calc->findChild<UsrText*>(QStringLiteral("UsrText1"));
        if (grade)
            grade->setText(QStringLiteral("4"));
        // If the button is not found the window is closed instead, since the click on Command4
        // would otherwise wait for ever.
        if (auto* set = calc->findChild<QPushButton*>(QStringLiteral("Command1")))
            set->click();
        else
            calc->close();
    });
    PartOf<QPushButton>(w, "Command4")->click();
    // Without this check, a grading window that never opened would leave the flags at their
    // defaults and give a misleading failure later.
    QVERIFY(*ran);
    QVERIFY(modal);
    QCOMPARE(title, QStringLiteral("主观"));
    QCOMPARE(dialogs->messages(), QStringList{"输入客观数据"});
    QCOMPARE(w->txtFields(8)->text(), QStringLiteral("4"));
    QCOMPARE(w->recordset()->value(QStringLiteral("主观类别")).toString(), QStringLiteral("4"));
    PartOf<QPushButton>(w, "cmdEdit")->click();
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QCOMPARE(db.column(Seam, QStringLiteral("主观类别")), QStringList{"4"});
}

// A recording stand-in for the desktop: the files it is asked to open.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    QStringList files;
    // The handler is registered for the whole process, and Qt calls the slot by its name, so
    // \"open\" must match the slot below. The destructor takes the handler away again, so no later
    // call reaches a dead object.
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
public slots:
    void open(const QUrl& url) { files << url.toLocalFile(); }
};

// Only a bare name is opened. The refused rows try a step up, an absolute path, the parent folder
// itself and an empty name.
void TestFrmTblSeam::viewImageOpensOnlyPicturesOfTheImageFolder_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("opened");
    QTest::newRow("a picture in tu") << "线缝1.jpg" << true;
    QTest::newRow("a name leading out of tu") << "../secret.txt" << false;
    QTest::newRow("a full path") << "/etc/hostname" << false;
    QTest::newRow("tu itself") << ".." << false;
    QTest::newRow("empty") << "" << false;
}

// 查看图片 hands the desktop only a bare file name inside the image folder.
void TestFrmTblSeam::viewImageOpensOnlyPicturesOfTheImageFolder() {
    QFETCH(QString, file);
    QFETCH(bool, opened);
    TablesDb db;
    writeJpeg(db.folder() + QStringLiteral("/tu/线缝1.jpg"), Qt::gray);
    // The file one level above tu really exists, so its refusal cannot be put down to a missing
    // file.
    QFile secret(db.folder() + QStringLiteral("/secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    addSeam(db, StandardSeamFeatures(false, 3), 0, file);
    ScopedScriptedDialogs dialogs;
    DesktopPrograms programs;
    OpenedFiles desktop;
    auto w = openSeam(db);
    QCOMPARE(w->txtFields(4)->text(), file);
    QTest::mouseClick(PartOf<QPushButton>(w, "Command3"), Qt::LeftButton);
    // The whole list is compared, so a refused name must open nothing at all, and an accepted one
    // exactly one file, by its absolute path.
    QCOMPARE(desktop.files,
             opened ? QStringList{QFileInfo(db.folder() + "/tu/" + file).absoluteFilePath()}
                    : QStringList());
}

// The computed grade shows as the grid shows it, in a box that holds it; the record keeps
// the exact value.
void TestFrmTblSeam::objectiveGradeBoxShowsWhatFits() {
    TablesDb db;
    addSeam(db, StandardSeamFeatures(false, 3), 0, QStringLiteral("a.jpg"));
    // 14/3 is 4.666… without end, so no short text in the box can equal the stored value.
    db.exec(QStringLiteral("UPDATE \"tbl线缝\" SET \"客观类别\" = ?"), {14.0 / 3.0});
    ScopedScriptedDialogs dialogs;
    auto w = openSeam(db);
    QLineEdit* box = w->txtFields(9);
    // Six significant digits: 14/3 shows as 4.66667.
    QCOMPARE(box->text(), QStringLiteral("4.66667"));
    QVERIFY(box->fontMetrics().horizontalAdvance(box->text()) < box->contentsRect().width());
    // Moving on and back, and editing another box, leave the stored value exact.
    PartOf<QPushButton>(w, "cmdEdit")->click();
    retype(w->txtFields(6), QStringLiteral("5.5"));
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    // Had 更新 written the box's text back, the column would hold 4.66667, which is off by about
    // 0.000003 and fails this comparison.
    QCOMPARE(db.scalar(QStringLiteral("SELECT \"客观类别\" FROM \"tbl线缝\"")).toDouble(),
             14.0 / 3.0);
}

// Supplies main with the application object that widgets need. The moc file is included below
// because the classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestFrmTblSeam)
#include "tst_frmtblseam.moc"
