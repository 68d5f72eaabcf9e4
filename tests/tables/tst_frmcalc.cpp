// The subjective grading window over a real image folder: which pictures it shows, and
// what 设定主观类别 does to the seam window's 主观类别 box.

#include "controls/usrtext.h"
#include "data/currentdb.h"
#include "data/datafolder.h"
#include "data/demodata.h"
#include "data/ini.h"
#include "platform/twips.h"
#include "setup/demoimages.h"
#include "support/adminprocess.h"
#include "support/scripteddialogs.h"
#include "tables/frmcalc.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A missing picture comes back as QSize(), which is -1 by -1, so a test can write QSize() for "no
// picture". A null pixmap's own size() is 0 by 0 and would not compare equal to it.
QSize PictureSize(const QLabel* box) {
    const QPixmap p = box->pixmap();
    return p.isNull() ? QSize() : p.size();
}

// Writes a plain picture whose size is its mark: JPEG may shift the colour but keeps width and
// height, so the tests tell pictures apart by size. A failed QVERIFY here leaves this helper, not
// the test that called it.
void WriteJpeg(const QString& path, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "JPG"));
}

} // namespace

// Each test builds the window directly from an image folder, a seam kind, a file name and a line
// edit that plays the seam window's box. The folder comes from ImageDir(), which follows the
// program folder and the current database, so both must be set before the window is built. Tests
// that change either one put back m_app and drop the database in their last lines, because the
// tests after them read the same global state.
class TestFrmCalc : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void layout();
    void pictures_data();
    void pictures();
    void standardImagesMissing();
    void setsTheSubjectiveBox_data();
    void setsTheSubjectiveBox();
    void closeBoxSetsNothing();
    void escapeInTheGradeBoxIsCancel();
    void imagesFollowTheDatabase();
    void shippedStandardImages();
    void shippedStandardImagesFitTheirBox();

private:
    // Plays the program folder for the whole run. It is a member so that the pictures written once
    // in initTestCase last until the test object is destroyed.
    QTemporaryDir m_app;
};

// Runs once before the tests and lays out the folder they share.
void TestFrmCalc::initTestCase() {
    QVERIFY(m_app.isValid());
    QDir(m_app.path()).mkdir(QStringLiteral("tu"));
    const QString tu = m_app.filePath(QStringLiteral("tu/"));
    // The two standard images differ in size, so the size found in Picture1 tells which one was
    // loaded: 300 by 200 for a single seam, 250 by 400 for a double one.
    WriteJpeg(tu + QStringLiteral("单线缝标样图像.jpg"), QSize(300, 200), Qt::red);
    WriteJpeg(tu + QStringLiteral("双线缝标样图像.jpg"), QSize(250, 400), Qt::blue);
    // Larger than its box (337 × 505 pixels): shown uncut at its own size, clipped.
    WriteJpeg(tu + QStringLiteral("线缝1.jpg"), QSize(1000, 1200), Qt::green);
    // The name ends like a picture's but the content is text: the file is found and opened, and it
    // is the decoding that fails.
    QFile text(tu + QStringLiteral("不是图片.jpg"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("no picture here");
    text.close();
    // Beside tu, reachable only through a name with a folder part.
    WriteJpeg(m_app.filePath(QStringLiteral("外面.jpg")), QSize(50, 50), Qt::black);
    // Comes last, once the files exist; from here on ImageDir() leads to the tu folder made above.
    SetAppDirForTesting(m_app.path());
}

// Runs once after the last test, while the folder of m_app still exists.
void TestFrmCalc::cleanupTestCase() {
    SetAppDirForTesting(QString());
}

// The window is not shown here, so what is compared is the geometry set while it is built.
void TestFrmCalc::layout() {
    QLineEdit box;
    FrmCalc w(ImageDir(), false, QStringLiteral("线缝1.jpg"), &box);
    QCOMPARE(w.objectName(), QStringLiteral("frmCalc"));
    QCOMPARE(w.windowTitle(), QStringLiteral("主观"));
    // The expected values are twips, 15 to a pixel: 12360 by 8370 gives 824 by 558 pixels.
    QCOMPARE(w.size(), twipsSize(12360, 8370));

    // children() lists the objects in the order they were created, which is also the order the Tab
    // key follows by default. Objects with other names are left out, so comparing the lists fails
    // on a missing, doubled or misplaced control but not on a helper object.
    const QStringList order{"Picture1", "Picture2", "Label1", "UsrText1", "Command1"};
    QStringList children;
    for (QObject* c : w.children())
        if (order.contains(c->objectName()))
            children << c->objectName();
    QCOMPARE(children, order);

    QCOMPARE(w.findChild<QLabel*>("Picture1")->geometry(), twipsRect(0, 120, 7095, 7695));
    // 5055 by 7575 twips is 337 by 505 pixels, the room a seam photograph has to fit.
    QCOMPARE(w.findChild<QLabel*>("Picture2")->geometry(), twipsRect(7080, 240, 5055, 7575));
    auto* label = w.findChild<QLabel*>("Label1");
    QCOMPARE(label->text(), QStringLiteral("主观判定类别"));
    QCOMPARE(label->pos(), QPoint(twips(2760), twips(8040)));
    auto* text = w.findChild<UsrText*>("UsrText1");
    QCOMPARE(text->geometry(), twipsRect(4080, 8040, 1695, 300));
    // The grade the window opens with; the row "unchanged gives 1" in setsTheSubjectiveBox_data
    // rests on it.
    QCOMPARE(text->Text(), QStringLiteral("1"));
    QVERIFY(text->isNumber());
    QCOMPARE(text->Font().family(), QStringLiteral("宋体"));
    QCOMPARE(text->Font().pointSize(), 9);
    auto* button = w.findChild<QPushButton*>("Command1");
    QCOMPARE(button->text(), QStringLiteral("设定主观类别"));
    QCOMPARE(button->geometry(), twipsRect(5880, 7920, 1335, 360));
}

// The columns standard and seam hold the sizes of the files as written, before any scaling;
// QSize() means that the box stays empty.
void TestFrmCalc::pictures_data() {
    QTest::addColumn<bool>("doubleSeam");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("standard");
    QTest::addColumn<QSize>("seam");

    // This row and the next name the same photograph and differ in the seam kind, so the standard
    // image alone may change between them.
    QTest::newRow("single seam") << false << QStringLiteral("线缝1.jpg") << QSize(300, 200)
                                 << QSize(1000, 1200);
    QTest::newRow("double seam") << true << QStringLiteral("线缝1.jpg") << QSize(250, 400)
                                 << QSize(1000, 1200);
    QTest::newRow("empty file name") << false << QString() << QSize(300, 200) << QSize();
    // The standard image is still expected although the photograph is missing: the two boxes are
    // filled independently.
    QTest::newRow("missing file") << true << QStringLiteral("没有.jpg") << QSize(250, 400)
                                  << QSize();
    QTest::newRow("not a picture")
        << false << QStringLiteral("不是图片.jpg") << QSize(300, 200) << QSize();
    // The name leads to a real 50 by 50 picture beside tu, so an empty box shows that the name was
    // refused, not that the file was absent.
    QTest::newRow("a name leading out of tu")
        << false << QStringLiteral("../外面.jpg") << QSize(300, 200) << QSize();
}

void TestFrmCalc::pictures() {
    QFETCH(bool, doubleSeam);
    QFETCH(QString, file);
    QFETCH(QSize, standard);
    QFETCH(QSize, seam);

    // Declared before the window and so destroyed after it, because the window is given its
    // address.
    QLineEdit box;
    FrmCalc w(ImageDir(), doubleSeam, file, &box);
    auto* p1 = w.findChild<QLabel*>("Picture1");
    auto* p2 = w.findChild<QLabel*>("Picture2");
    QVERIFY(p1->pixmap().isNull()); // loaded when shown, not before
    w.show();
    QCOMPARE(PictureSize(p1), standard);
    // A photograph larger than its box is shown whole, scaled down in proportion.
    const QSize room = p2->contentsRect().size();
    // The expected size, worked out apart from the window. With 337 by 505 of room, 1000 by 1200
    // is limited by its width and becomes 337 by 404; a frame round the label makes the room a
    // little smaller. A photograph that fits keeps its size and is not enlarged.
    const QSize shown =
        seam.isValid() && (seam.width() > room.width() || seam.height() > room.height())
            ? seam.scaled(room, Qt::KeepAspectRatio)
            : seam;
    QCOMPARE(PictureSize(p2), shown);
    // The box keeps its place and size, the picture its corner.
    QCOMPARE(p2->geometry(), twipsRect(7080, 240, 5055, 7575));
    // Scaled contents would stretch any picture to the whole label and lose its proportions; here
    // the pixmap itself carries the reduced size.
    QVERIFY(!p2->hasScaledContents());
    QCOMPARE(p2->alignment(), Qt::AlignLeft | Qt::AlignTop);
}

// A folder with the photograph but neither standard image: Picture1 stays empty, and the window
// still opens and shows the photograph.
void TestFrmCalc::standardImagesMissing() {
    QTemporaryDir bare;
    QDir(bare.path()).mkdir(QStringLiteral("tu"));
    QVERIFY(QFile::copy(m_app.filePath(QStringLiteral("tu/线缝1.jpg")),
                        bare.filePath(QStringLiteral("tu/线缝1.jpg"))));
    // Must come before ImageDir() is called for the window below.
    SetAppDirForTesting(bare.path());
    QLineEdit box;
    FrmCalc w(ImageDir(), true, QStringLiteral("线缝1.jpg"), &box);
    w.show();
    QVERIFY(w.isVisible());
    QCOMPARE(PictureSize(w.findChild<QLabel*>("Picture1")), QSize());
    QVERIFY(!w.findChild<QLabel*>("Picture2")->pixmap().isNull());
    // Back to the shared folder before bare is deleted at the end of this test.
    SetAppDirForTesting(m_app.path());
}

// An empty expected value marks a refusal. Since an empty typed value is a case of its own, "-" is
// needed to say that nothing is typed.
void TestFrmCalc::setsTheSubjectiveBox_data() {
    QTest::addColumn<QString>("typed"); // "-": leave the box as it opened
    QTest::addColumn<QString>("expected");
    QTest::newRow("unchanged gives 1") << QStringLiteral("-") << QStringLiteral("1");
    QTest::newRow("a typed grade") << QStringLiteral("3.5") << QStringLiteral("3.5");
    QTest::newRow("the best grade") << QStringLiteral("5") << QStringLiteral("5");
    QTest::newRow("an empty box: refused") << QString() << QString();
    // Made of characters the box lets through, so it is the button that has to refuse it.
    QTest::newRow("not a number: refused") << QStringLiteral("1.2.3") << QString();
    // With the next row this pins the range: 1 and 5 are accepted, 6 and 0.5 are not.
    QTest::newRow("past the best grade: refused") << QStringLiteral("6") << QString();
    QTest::newRow("below the worst grade: refused") << QStringLiteral("0.5") << QString();
}

void TestFrmCalc::setsTheSubjectiveBox() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    ScopedScriptedDialogs dialogs;
    QLineEdit box;
    // Differs from every expected grade. QLineEdit reports a change only when the text really
    // differs, so an accepted grade must show up as one change.
    box.setText(QStringLiteral("old"));
    QStringList changes;
    // Connected after the starting text is set, so that text is not counted.
    connect(&box, &QLineEdit::textChanged, [&](const QString& t) { changes << t; });

    FrmCalc w(ImageDir(), false, QStringLiteral("线缝1.jpg"), &box);
    w.show();
    auto* text = w.findChild<UsrText*>("UsrText1");
    if (typed != QLatin1String("-")) {
        // The box opens with "1"; without clearing it, the typed 3.5 would be added to that digit.
        text->inner()->clear();
        QTest::keyClicks(text->inner(), typed);
        // Makes sure that no keystroke was filtered out, so a refusal below concerns the whole
        // typed text.
        QCOMPARE(text->Text(), typed);
    }
    QTest::mouseClick(w.findChild<QPushButton*>("Command1"), Qt::LeftButton);

    if (expected.isEmpty()) {
        // Refused: the seam window's box keeps its grade, the window stays for another try.
        QCOMPARE(dialogs->messages(), QStringList{SubjectiveGradeRefused});
        QCOMPARE(box.text(), QStringLiteral("old"));
        QVERIFY(changes.isEmpty());
        QVERIFY(w.isVisible());
        QCOMPARE(text->Text(), typed);
        return;
    }
    QCOMPARE(box.text(), expected);
    QCOMPARE(changes.size(), 1); // the seam window's change step runs once
    QCOMPARE(dialogs->messages(), QStringList{QStringLiteral("输入客观数据")});
    QCOMPARE(dialogs->shown.front().style, 64);
    QCOMPARE(dialogs->shown.front().title, MsgTitle);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

void TestFrmCalc::closeBoxSetsNothing() {
    ScopedScriptedDialogs dialogs;
    QLineEdit box;
    box.setText(QStringLiteral("2"));
    FrmCalc w(ImageDir(), false, QStringLiteral("线缝1.jpg"), &box);
    w.show();
    // A grade the button would accept, so the box keeping "2" is due to the way the window was
    // closed.
    w.findChild<UsrText*>("UsrText1")->setText(QStringLiteral("5"));
    w.close();
    QCOMPARE(box.text(), QStringLiteral("2"));
    QVERIFY(dialogs->messages().isEmpty());
}

// Escape typed in the grade box closes the window as 取消 would: no grade set, no
// message about digits.
void TestFrmCalc::escapeInTheGradeBoxIsCancel() {
    ScopedScriptedDialogs dialogs;
    QLineEdit box;
    box.setText(QStringLiteral("2"));
    FrmCalc w(ImageDir(), false, QStringLiteral("线缝1.jpg"), &box);
    w.show();
    // A widget gets the keyboard focus only in an active window; without this wait the focus check
    // below could fail by timing.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* grade = w.findChild<UsrText*>("UsrText1");
    grade->setText(QStringLiteral("4"));
    grade->inner()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), grade->inner());
    QTest::keyClick(grade->inner(), Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QCOMPARE(box.text(), QStringLiteral("2"));
    QVERIFY(dialogs->messages().isEmpty());
}

// A database made by orlevan-admin init --demo in a folder of its own, far from the
// program folder: the window shows its seam photographs and its standard images.
void TestFrmCalc::imagesFollowTheDatabase() {
    // Two separate folders: lab holds the database and its pictures, program stays empty, so a
    // picture that appears can't have come from the program folder.
    QTemporaryDir lab;
    QTemporaryDir program;
    const QString db = lab.filePath(QStringLiteral("Data.db"));
    QFile password(lab.filePath(QStringLiteral("pw.txt")));
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write("pw\n");
    // Closed first, so that the text is in the file when the admin command reads it.
    password.close();
    QCOMPARE(RunAdmin({QStringLiteral("init"), db, QStringLiteral("--demo"),
                       QStringLiteral("--admin-password-file"), password.fileName()})
                 .exitCode,
             0);

    SetAppDirForTesting(program.path());
    // Makes the new database the current one before ImageDir() is called; that is what moves the
    // image folder to lab.
    SetCurrentDb(std::make_unique<clsCurrentDb>(db));
    QSqlQuery q(CurrentDb().database());
    // The order makes the choice of seam the same on each run. File and seam kind are read from
    // one row, so photograph and standard image belong together.
    QVERIFY(q.exec(QStringLiteral("SELECT \"文件\", \"双线缝\" FROM \"tbl线缝\" ORDER BY rowid")));
    QVERIFY(q.next());
    const QString file = q.value(0).toString();
    const bool doubleSeam = q.value(1).toBool();
    // One row was read and the query may hold more; finish() ends it, so it does not stay active
    // on the connection.
    q.finish();

    QLineEdit box;
    FrmCalc w(ImageDir(), doubleSeam, file, &box);
    w.show();
    QVERIFY(!w.findChild<QLabel*>("Picture1")->pixmap().isNull());
    QVERIFY(!w.findChild<QLabel*>("Picture2")->pixmap().isNull());
    // Showing the pictures must neither copy nor create anything in the program folder.
    QCOMPARE(QDir(program.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{});

    SetCurrentDb(nullptr);
    SetAppDirForTesting(m_app.path());
}

// A database whose tu holds no standard images: the ones shipped with the program
// (…/share/orlevan beside the bin folder) are shown.
void TestFrmCalc::shippedStandardImages() {
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("share/orlevan")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("lab/tu")));
    // No other picture here measures 120 by 90, so that size in Picture1 proves where it came
    // from. The file is the double seam's, matching the true passed to the window.
    WriteJpeg(root.filePath(QStringLiteral("share/orlevan/双线缝标样图像.jpg")), QSize(120, 90),
              Qt::yellow);
    SetAppDirForTesting(root.filePath(QStringLiteral("bin")));
    QFile db(root.filePath(QStringLiteral("lab/Data.db")));
    // Opening for writing creates a file of no length, which SQLite takes as an empty database.
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.close();
    // The image folder is still the tu beside the database; just the standard image is looked for
    // elsewhere.
    QCOMPARE(ImageDirFor(db.fileName()), root.filePath(QStringLiteral("lab/tu/")));

    QLineEdit box;
    SetCurrentDb(std::make_unique<clsCurrentDb>(db.fileName()));
    FrmCalc w(ImageDir(), true, QStringLiteral("线缝1.jpg"), &box);
    w.show();
    QCOMPARE(PictureSize(w.findChild<QLabel*>("Picture1")), QSize(120, 90));
    SetCurrentDb(nullptr);
    SetAppDirForTesting(m_app.path());
}

// The standard images the program ships are seen whole in their box, at their own size:
// every grade's strip, the fifth included.
void TestFrmCalc::shippedStandardImagesFitTheirBox() {
    QTemporaryDir out;
    QLineEdit box;
    FrmCalc w(ImageDir(), false, QString(), &box);
    // The room inside the frame, known without showing the window: at most 473 by 513 pixels, from
    // 7095 by 7695 twips.
    const QSize room = w.findChild<QLabel*>("Picture1")->contentsRect().size();
    // Each image is drawn to a file and read back, so the size measured is that of the file. One
    // that fills the room exactly still fits.
    for (const DemoImage& image : StandardSeamImages()) {
        const QString path = out.filePath(image.fileName);
        DrawDemoImage(image, path);
        const QSize size = QImage(path).size();
        QVERIFY2(size.width() <= room.width() && size.height() <= room.height(),
                 qPrintable(QStringLiteral("%1: %2x%3 in %4x%5")
                                .arg(image.fileName)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(room.width())
                                .arg(room.height())));
    }
}

QTEST_MAIN(TestFrmCalc)
#include "tst_frmcalc.moc"
