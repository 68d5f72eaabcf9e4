/*
 * Builds small zip packages with Python, has RewriteZipPart change one part in place of the old
 * one, and reads the result back with Python, so the code under test never judges its own output.
 * One test goes over packages of different layout and checks names, order, texts, package comment
 * and the bytes ahead of the changed part. The other hands over input that has to end in a
 * DbError. Each test run works in its own temporary folder.
 */
#include "platform/dberror.h"
#include "reports/zippart.h"
#include "support/python.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Python's zipfile makes the packages (another writer than the one under test) and reads
// them back, checking every part against its check value.
const char* Zips = R"(
import io, json, sys, zipfile
class Stream(io.RawIOBase):  # no seeking: the writer puts sizes after each part's data
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
mode, path = sys.argv[1], sys.argv[2]
if mode == "make":
    package = json.load(sys.stdin)
    with open(path, "wb") as f:
        target = Stream(f) if package["stream"] else f
        with zipfile.ZipFile(target, "w") as z:
            for name, text, deflate in package["parts"]:
                z.writestr(name, text, zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED)
            z.comment = package["comment"].encode()
else:
    with zipfile.ZipFile(path) as z:
        json.dump({"bad": z.testzip(), "comment": z.comment.decode(),
                   "parts": [[i.filename, z.read(i).decode()] for i in z.infolist()],
                   "offsets": {i.filename: i.header_offset for i in z.infolist()}}, sys.stdout)
)";

QByteArray runZips(const QStringList& args, const QByteArray& input = QByteArray()) {
    return RunPython(Zips, args, input).out;
}

// A part as [name, text, deflated].
using Parts = QList<std::tuple<QString, QString, bool>>;

// The description goes to the script as JSON on standard input, so part texts of any length and
// non-ASCII text stay off the command line. With stream set, zipfile gets a target it cannot seek
// in.
void makeZip(const QString& path, const Parts& parts, bool stream, const QString& comment) {
    QJsonArray list;
    for (const auto& [name, text, deflate] : parts)
        list.append(QJsonArray{name, text, deflate});
    const QJsonObject package{{"parts", list}, {"stream", stream}, {"comment", comment}};
    runZips({QStringLiteral("make"), path}, QJsonDocument(package).toJson(QJsonDocument::Compact));
}

// Output that is not JSON gives an empty object here. The caller's checks then fail, since a
// missing "bad" is undefined, which isNull() does not accept.
QJsonObject readZip(const QString& path) {
    return QJsonDocument::fromJson(runZips({QStringLiteral("read"), path})).object();
}

// The numbers vary from row to row yet are the same on every run: row 2 holds 15838 % 10007 =
// 5831. Deflated parts thus have real content to pack, and the expected text can be compared
// exactly.
QString filler(int lines) {
    QString s;
    for (int i = 0; i < lines; ++i)
        s += QStringLiteral("<row r=\"%1\"><c><v>%2</v></c></row>\n").arg(i).arg(i * 7919 % 10007);
    return s;
}

} // namespace

class TestZipPart : public QObject {
    Q_OBJECT

private slots:
    // target is an index into parts and must point at the part holding app, the only text with the
    // "Other" that the test replaces.
    void onePartRewrittenTheRestKept_data() {
        QTest::addColumn<Parts>("parts");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("stream");
        QTest::addColumn<QString>("comment");
        const QString app =
            QStringLiteral("<Application>Other</Application><Company>实验室</Company>");
        const Parts workbook{{"[Content_Types].xml", "<Types/>", true},
                             {"xl/worksheets/sheet1.xml", filler(5000), true},
                             {"xl/styles.xml", "<styleSheet/>", true},
                             {"docProps/app.xml", app, true}};
        QTest::newRow("last part, as a workbook has it") << workbook << 3 << false << QString();
        Parts middle = workbook;
        // Moves docProps/app.xml from index 3 to 1, so the large sheet, the styles and the core
        // part added next all follow the part being rewritten.
        middle.move(3, 1);
        middle.append({"docProps/core.xml", filler(40), true});
        QTest::newRow("a part in the middle: those after it move")
            << middle << 1 << false << QString();
        QTest::newRow("first part, stored, sizes after the data")
            << Parts{{"docProps/app.xml", app, false},
                     {"b.xml", filler(30), false},
                     {"c.xml", filler(20), true}}
            << 0 << true << QString();
        QTest::newRow("a package with a comment")
            << workbook << 3 << false << QStringLiteral("written by a test");
    }

    void onePartRewrittenTheRestKept() {
        QFETCH(Parts, parts);
        QFETCH(int, target);
        QFETCH(bool, stream);
        QFETCH(QString, comment);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.zip"));
        makeZip(path, parts, stream, comment);
        const QJsonObject before = readZip(path);
        const QString name = std::get<0>(parts[target]);
        // The offset is where the part's local header begins, so head takes in everything written
        // before it. For the first part that is 0 bytes.
        const qint64 targetAt = before["offsets"].toObject()[name].toInteger();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(targetAt);
        f.close();

        // The new name takes 14 bytes in UTF-8 against 5 for "Other", so the part's size and check
        // value both change, and a stored part pushes what follows 9 bytes along.
        RewriteZipPart(path, name.toUtf8(), [](QByteArray xml) {
            return xml.replace("<Application>Other</Application>",
                               "<Application>Orlevan 面料</Application>");
        });

        const QJsonObject after = readZip(path);
        // testzip() gives None, null in the JSON, when every part matches its check value, and
        // otherwise the name of the first bad part.
        QVERIFY2(after["bad"].isNull(), qPrintable(after["bad"].toString()));
        QCOMPARE(after["comment"].toString(), comment);
        const QJsonArray read = after["parts"].toArray();
        QCOMPARE(read.size(), parts.size());
        for (int i = 0; i < parts.size(); ++i) {
            const auto& [partName, text, deflate] = parts[i];
            QCOMPARE(read[i].toArray()[0].toString(), partName);
            QString expected = text;
            if (i == target)
                expected.replace(QStringLiteral("Other"), QStringLiteral("Orlevan 面料"));
            QCOMPARE(read[i].toArray()[1].toString(), expected);
        }
        // What lies before the part is left as it was, byte for byte.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(targetAt), head);
    }

    // Empty content stands for a whole package holding just a.xml, "cut" for the same package
    // shortened, and other content is written to the file as it is.
    void refusesWhatItCannotRewrite_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("part");
        QTest::newRow("no zip package") << QByteArray("PK not really\n") << QByteArray("a.xml");
        QTest::newRow("no such part") << QByteArray() << QByteArray("missing.xml");
        QTest::newRow("a cut package") << QByteArray("cut") << QByteArray("a.xml");
    }

    void refusesWhatItCannotRewrite() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, part);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.zip"));
        if (content.isEmpty() || content == "cut") {
            makeZip(path, {{"a.xml", filler(50), true}}, false, QString());
            if (content == "cut") {
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadWrite));
                // Without a comment the zip end record is 22 bytes, so taking off 30 removes it
                // and the last 8 bytes of the directory before it.
                QVERIFY(f.resize(f.size() - 30));
            }
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // The edit returns its input unchanged, so the error can only come from handling the
        // package, not from the new content.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 RewriteZipPart(path, part, [](const QByteArray& b) { return b; }));
    }
};

QTEST_GUILESS_MAIN(TestZipPart)
#include "tst_zippart.moc"
