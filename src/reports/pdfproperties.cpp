/*
 * Appends an incremental update to a finished PDF: an information dictionary, a cross-reference
 * section for that one object, and a trailer that chains to the previous table. The old trailer is
 * parsed first, because the new object's number, the catalogue reference and the link back are
 * taken from it. Offsets are worked out from the old file size and the length of the update built
 * so far, so the pieces must be appended in this order.
 */
#include "reports/pdfproperties.h"

#include "platform/dberror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// A text string of the PDF format: UTF-16 (big-endian, with its mark) in hex.
QByteArray PdfText(const QString& text) {
    QByteArray hex = "<FEFF";
    // Setting bit 16 makes the number five hex digits long and mid(1) drops the first, which keeps
    // leading zeros: 'A' (0x41) gives 10041, then 0041. Hex also needs no escaping of brackets or
    // backslashes in the text.
    for (QChar c : text)
        hex += QByteArray::number(c.unicode() | 0x10000, 16).mid(1).toUpper();
    return hex + '>';
}

QByteArray PdfDate(const QDateTime& when) {
    // In minutes, with the sign written apart from the digits: -210 becomes -03'30', and +480
    // becomes +08'00'.
    const int offset = when.offsetFromUtc() / 60;
    return "(D:" + when.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
           (offset == 0
                ? QByteArray("Z")
                : QByteArray(offset > 0 ? "+" : "-") +
                      QByteArray::number(std::abs(offset) / 60).rightJustified(2, '0') + '\'' +
                      QByteArray::number(std::abs(offset) % 60).rightJustified(2, '0') + '\'') +
           ')';
}

} // namespace

void SetPdfProperties(const QString& path, const PdfProperties& p) {
    const QString cannot = QStringLiteral("无法写入文件 %1,请换一个文件夹或文件名再试")
                               .arg(QDir::toNativeSeparators(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        throw DbError(cannot + QStringLiteral("(%1)").arg(file.errorString()));
    // The last trailer: the objects' count, the catalogue, the file's identity and where
    // the cross-reference table starts.
    const qint64 size = file.size();
    file.seek(std::max<qint64>(0, size - 4096));
    const QByteArray tail = file.read(4096);
    static const QRegularExpression trailer(
        QStringLiteral("trailer\\s*<<(.*?)>>\\s*startxref\\s*(\\d+)\\s*%%EOF\\s*$"),
        QRegularExpression::DotMatchesEverythingOption);
    // Latin-1 maps each byte to one character, so binary data in the tail cannot upset the
    // conversion.
    const QRegularExpressionMatch t = trailer.match(QString::fromLatin1(tail));
    static const QRegularExpression sizeKey(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression rootKey(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    static const QRegularExpression idKey(QStringLiteral("/ID\\s*(\\[[^\\]]*\\])"));
    const QRegularExpressionMatch count = sizeKey.match(t.captured(1));
    const QRegularExpressionMatch root = rootKey.match(t.captured(1));
    if (!t.hasMatch() || !count.hasMatch() || !root.hasMatch())
        throw DbError(QStringLiteral("文件 %1 不是可以写入属性的 PDF 文件")
                          .arg(QDir::toNativeSeparators(path)));
    const QRegularExpressionMatch id = idKey.match(t.captured(1));
    // /Size is one more than the highest object number, so it is the first free one: with /Size 42
    // the dictionary becomes object 42 and the new /Size is 43.
    const QByteArray object = count.captured(1).toLatin1();
    const QDateTime now = QDateTime::currentDateTime();

    // A new information dictionary as the next object, a table that names it, a trailer
    // that points to it and to the table before.
    QByteArray update = "\n" + object + " 0 obj\n<<\n";
    update += "/Title " + PdfText(p.title) + "\n";
    update += "/Author " + PdfText(p.author) + "\n";
    update += "/Subject " + PdfText(p.subject) + "\n";
    update += "/Creator " + PdfText(p.creator) + "\n";
    update += "/Producer " +
              PdfText(QStringLiteral("Orlevan (Qt %1)").arg(QString::fromLatin1(qVersion()))) +
              "\n";
    update += "/CreationDate " + PdfDate(now) + "\n>>\nendobj\n";
    const qint64 objectAt = size + 1; // after the leading newline
    // Taken before the table is appended, while update ends just where "xref" will start: a
    // 1000-byte file and 300 bytes of update put the object at 1001 and the table at 1300.
    const qint64 tableAt = size + update.size();
    // Table entries have to be exactly 20 bytes long, hence the padding to ten digits and the
    // space before each newline.
    update += "xref\n0 1\n0000000000 65535 f \n" + object + " 1\n" +
              QByteArray::number(objectAt).rightJustified(10, '0') + " 00000 n \n";
    update += "trailer\n<<\n/Size " + QByteArray::number(object.toLongLong() + 1) + "\n/Root " +
              root.captured(1).toLatin1() + "\n/Info " + object + " 0 R\n";
    if (id.hasMatch())
        update += "/ID " + id.captured(1).toLatin1() + "\n";
    // Through /Prev a reader still finds the objects that this short table does not list.
    update += "/Prev " + t.captured(2).toLatin1() + "\n>>\nstartxref\n" +
              QByteArray::number(tableAt) + "\n%%EOF\n";
    file.seek(size);
    if (file.write(update) != update.size() || !file.flush())
        throw DbError(cannot + QStringLiteral("(%1)").arg(file.errorString()));
}
