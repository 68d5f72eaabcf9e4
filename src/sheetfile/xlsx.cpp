// XLSX workbooks: a zip of XML parts, each read with Qt's stream reader. The workbook is
// found through the package's relationships, as the format asks, rather than at the path
// most writers happen to use.
//
// The zip is read with minizip, the library that libxlsxwriter writes with. QuaZip carries
// a minizip of its own whose functions have the same names but take other arguments; in
// one process with libxlsxwriter (the program exports sheets) whichever library the loader
// finds first takes the other's calls, and the export or the import crashes.

#include "sheetfile/sheetfile.h"

#include "platform/dberror.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <unzip.h>

namespace {

// Keeping just the last part of the type lets a match ignore the URI before it, which differs
// between the format's transitional and strict variants.
struct Relationship {
    QString type; // the last part of the type's URI: "officeDocument", "worksheet"...
    QString target;
};

// For a file that opens as a zip but whose parts are absent, damaged or contradictory; what names
// the spot.
[[noreturn]] void broken(const QString& what) {
    throw DbError(QStringLiteral("文件不是可以读取的 XLSX 工作簿(%1)").arg(what));
}

// Owns the open zip and hands out whole parts as bytes. minizip keeps one current file per handle,
// which has() and read() move, so a part is read to its end before the next one is looked up.
// Copying is off because the destructor closes the handle.
class Package {
public:
    explicit Package(const QString& path) {
        if (!QFileInfo::exists(path))
            throw DbError(QStringLiteral("文件“%1”不存在").arg(QFileInfo(path).fileName()));
        // If this fails the constructor throws and the destructor does not run, so a null handle
        // is never closed.
        m_zip = unzOpen64(QFile::encodeName(path).constData());
        if (!m_zip)
            throw DbError(QStringLiteral("文件“%1”不是 XLSX 工作簿,无法打开")
                              .arg(QFileInfo(path).fileName()));
    }
    ~Package() { unzClose(m_zip); }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    // Part names are not case-sensitive (2: minizip's case-insensitive comparison).
    bool has(const QString& part) {
        // A hit also makes the part the zip's current file, which read() builds on.
        return unzLocateFile(m_zip, part.toUtf8().constData(), 2) == UNZ_OK;
    }

    // Throws when the part is absent; callers for whom a part is optional ask has() first or check
    // for an empty name.
    QByteArray read(const QString& part) {
        if (!has(part))
            broken(QStringLiteral("缺少 %1").arg(part));
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(m_zip) != UNZ_OK)
            broken(QStringLiteral("无法解压 %1").arg(part));
        QByteArray bytes;
        // The size comes from the file itself, so the memory set aside in advance is capped at 1
        // GiB. The array still grows with the bytes that really arrive.
        bytes.reserve(qsizetype(std::min<ZPOS64_T>(info.uncompressed_size, 1u << 30)));
        char chunk[65536];
        // Declared outside the loop because its last value matters: 0 means the end of the part, a
        // negative number an error that is tested below.
        int n = 0;
        while ((n = unzReadCurrentFile(m_zip, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, n);
        // Closing checks the part's CRC once it has been read whole.
        if (unzCloseCurrentFile(m_zip) != UNZ_OK || n < 0)
            broken(QStringLiteral("无法解压 %1").arg(part));
        return bytes;
    }

    // The relationships of a part, by id; targets resolved to part names.
    QHash<QString, Relationship> relationships(const QString& part) {
        // The relationships of "xl/workbook.xml" are in "xl/_rels/workbook.xml.rels". An empty
        // part name gives "_rels/.rels", which holds those of the package itself.
        const qsizetype slash = part.lastIndexOf(u'/');
        const QString folder = slash < 0 ? QString() : part.left(slash + 1);
        const QString relsPart =
            folder + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
        QHash<QString, Relationship> out;
        // A part without such a file simply has no relationships.
        if (!has(relsPart))
            return out;
        QXmlStreamReader xml(read(relsPart));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
                const auto a = xml.attributes();
                QString target = a.value(QLatin1String("Target")).toString();
                // An external target lies outside the zip and names no part in it.
                if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                    continue;
                // A leading slash counts from the package root, anything else from the folder of
                // the part: "worksheets/sheet1.xml" in "xl/" becomes "xl/worksheets/sheet1.xml".
                target = target.startsWith(u'/') ? target.mid(1) : resolve(folder, target);
                const QString type = a.value(QLatin1String("Type")).toString();
                out.insert(a.value(QLatin1String("Id")).toString(),
                           {type.mid(type.lastIndexOf(u'/') + 1), target});
            }
        }
        // The stream reader also reports atEnd after an error, so malformed XML ends the loop
        // quietly and has to be detected here.
        if (xml.hasError())
            broken(relsPart);
        return out;
    }

private:
    // Works out "." and ".." by text: "xl/" with "../a/./b.xml" gives "a/b.xml". A ".." above the
    // root is dropped.
    static QString resolve(const QString& folder, const QString& target) {
        const QStringList parts = (folder + target).split(u'/', Qt::SkipEmptyParts);
        QStringList out;
        for (const QString& p : parts) {
            if (p == QLatin1String("..")) {
                if (!out.isEmpty())
                    out.removeLast();
            } else if (p != QLatin1String(".")) {
                out << p;
            }
        }
        return out.join(u'/');
    }

    unzFile m_zip = nullptr;
};

// Text in the format's strings: _xHHHH_ stands for the character HHHH (line breaks and
// other control characters), _x005F_ escapes an underscore.
QString unescaped(const QString& text) {
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape is seven characters long, so six must follow the underscore.
        if (text.at(i) == u'_' && i + 6 < text.size() && text.at(i + 1) == u'x' &&
            text.at(i + 6) == u'_') {
            bool ok = false;
            const ushort code = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                // With the loop's own step this passes the whole escape: "a_x000A_b" becomes a, a
                // line feed, b. As the result is not scanned again, "_x005F_x000A_" yields the
                // literal text "_x000A_".
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// The text of a string item (<si> or <is>): its own <t>, or the <t> of every run; the
// phonetic guide (<rPh>) is not part of the text.
QString stringItem(QXmlStreamReader& xml) {
    // Expects the reader on the item's start tag and leaves it on the matching end tag. After an
    // XML error it returns what it has so far, and the caller's check of hasError then rejects the
    // part.
    QString text;
    const QString end = xml.name().toString();
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == end)
            break;
        if (!xml.isStartElement())
            continue;
        // The phonetic guide has <t> elements of its own, which would be mixed into the text if it
        // were not skipped whole.
        if (xml.name() == QLatin1String("rPh") || xml.name() == QLatin1String("phoneticPr"))
            xml.skipCurrentElement();
        else if (xml.name() == QLatin1String("t"))
            text += xml.readElementText();
    }
    return unescaped(text);
}

// Cells refer to these strings by position from 0, so an item without text still takes its place
// in the list.
std::vector<QString> sharedStrings(Package& package, const QString& part) {
    std::vector<QString> strings;
    // A workbook may have no shared strings part.
    if (part.isEmpty())
        return strings;
    QXmlStreamReader xml(package.read(part));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            strings.push_back(stringItem(xml));
    }
    if (xml.hasError())
        broken(part);
    return strings;
}

struct Sheet {
    QString name;
    QString part;
};

// Both this sharedStrings and the part of a sheet are names inside the zip, ready for
// Package::read. The former stays empty when the workbook names no such part.
struct Workbook {
    std::vector<Sheet> sheets;
    QString sharedStrings;
};

// Goes from the package's relationships to the workbook part, and from that part's own
// relationships to its sheets and shared strings.
Workbook workbookOf(Package& package) {
    QString part;
    for (const Relationship& r : package.relationships(QString()))
        if (r.type == QLatin1String("officeDocument"))
            part = r.target;
    // The usual place serves as a fallback when the package does not say where the workbook is.
    if (part.isEmpty())
        part = QStringLiteral("xl/workbook.xml");
    const QHash<QString, Relationship> rels = package.relationships(part);
    Workbook book;
    for (const Relationship& r : rels)
        if (r.type == QLatin1String("sharedStrings"))
            book.sharedStrings = r.target;
    QXmlStreamReader xml(package.read(part));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("sheet"))
            continue;
        QString id;
        // The relationship id is the "id" attribute that carries a namespace. Testing for any
        // namespace rather than a given one accepts the format's variants.
        for (const QXmlStreamAttribute& a : xml.attributes())
            if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                id = a.value().toString();
        const auto r = rels.constFind(id);
        // An external target ends up here too, since relationships() leaves it out.
        if (r == rels.constEnd())
            broken(QStringLiteral("工作表没有对应的部件"));
        // Added in document order, so the first sheet of the list is the workbook's first.
        book.sheets.push_back(
            {xml.attributes().value(QLatin1String("name")).toString(), r->target});
    }
    if (xml.hasError())
        broken(part);
    return book;
}

// "C12" → column 2 (from 0), row 11 (from 0); -1 for what the reference does not give.
void cellPosition(QStringView ref, int& column, qint64& row) {
    int c = 0;
    qsizetype i = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        c = c * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
        ++i;
    }
    column = i > 0 ? c - 1 : -1;
    bool ok = false;
    const qint64 r = ref.mid(i).toLongLong(&ok);
    row = ok ? r - 1 : -1;
}

// Rows and columns past these are no spreadsheet's (XLSX's own limits).
constexpr int MaxColumns = 16384;
constexpr qint64 MaxRows = 1048576;

// Walks the sheet once, in document order, and places cells by their references. Gaps between
// stored rows and cells are filled with empty ones, and a step backwards is refused, so a row or
// cell already stored is not overwritten.
SheetData readSheet(Package& package, const QString& part, const std::vector<QString>& strings) {
    SheetData data;
    QXmlStreamReader xml(package.read(part));
    qint64 rowIndex = -1;
    int columnIndex = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            bool ok = false;
            const qint64 r = xml.attributes().value(QLatin1String("r")).toLongLong(&ok);
            // The row number in the file starts at 1 and may be left out; the row then follows the
            // one before.
            rowIndex = ok ? r - 1 : rowIndex + 1;
            // rows.size() is one past the last row stored. After row 3 it is 3, so a second row 3
            // (index 2) or a row 2 is refused, and so is a row 0 (index -1). The upper limit is
            // tested before the resize, so that a wild number cannot claim the memory.
            if (rowIndex < qint64(data.rows.size()) || rowIndex >= MaxRows)
                broken(QStringLiteral("行号 %1 不合顺序").arg(rowIndex + 1));
            // Rows that the file skipped come into being here as empty ones: a first row numbered
            // 3 makes three rows.
            data.rows.resize(std::size_t(rowIndex + 1));
            // Lets a first cell without a reference land in column 0.
            columnIndex = -1;
        } else if (xml.name() == QLatin1String("c")) {
            // Without a row there would be no element of data.rows to put the cell in.
            if (rowIndex < 0)
                broken(QStringLiteral("单元格不在行内"));
            const QXmlStreamAttributes a = xml.attributes();
            int column = -1;
            qint64 row = -1;
            cellPosition(a.value(QLatin1String("r")), column, row);
            // A cell without a column in its reference follows the one before it.
            columnIndex = column >= 0 ? column : columnIndex + 1;
            if (columnIndex >= MaxColumns)
                broken(QStringLiteral("第 %1 行的列超出范围").arg(rowIndex + 1));
            const QString type = a.value(QLatin1String("t")).toString();
            SheetCell cell;
            QString value;
            bool hasValue = false;
            QString inline_;
            bool hasInline = false;
            // Collects the cell's children up to its end tag. The value is judged afterwards, as
            // its meaning depends on the type.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                    break;
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == QLatin1String("v")) {
                    value = xml.readElementText();
                    hasValue = true;
                } else if (xml.name() == QLatin1String("is")) {
                    inline_ = stringItem(xml);
                    hasInline = true;
                } else {
                    // Skips a formula, for example, with all it contains, so that its text is not
                    // taken for the value.
                    xml.skipCurrentElement();
                }
            }
            if (type == QLatin1String("s")) {
                // Without a value there is no index to look up, and the cell stays Empty.
                if (hasValue) {
                    bool ok = false;
                    const qulonglong index = value.trimmed().toULongLong(&ok);
                    // A negative index fails the unsigned conversion, one past the end the
                    // comparison; the lookup below relies on both tests.
                    if (!ok || index >= strings.size())
                        broken(QStringLiteral("第 %1 行的单元格指向不存在的共享字符串")
                                   .arg(rowIndex + 1));
                    cell.text = strings[index];
                    cell.kind = CellKind::Text;
                }
            } else if (type == QLatin1String("inlineStr")) {
                // Inline text belongs in <is>; a plain <v> is taken when that is absent.
                cell.text = hasInline ? inline_ : unescaped(value);
                cell.kind = CellKind::Text;
            } else if (type == QLatin1String("str") || type == QLatin1String("d")) {
                // "str" is the text result of a formula and "d" a date in ISO 8601 form; the date
                // is passed on as text, not converted.
                cell.text = unescaped(value);
                cell.kind = CellKind::Text;
            } else if (type == QLatin1String("b")) {
                if (hasValue) {
                    cell.text = value.trimmed() == QLatin1String("1") ? QStringLiteral("1")
                                                                      : QStringLiteral("0");
                    cell.kind = CellKind::Boolean;
                }
            } else if (type == QLatin1String("e")) {
                cell.text = value;
                cell.kind = CellKind::Error;
            } else if (hasValue && !value.trimmed().isEmpty()) {
                // Cells without a type, or with the type "n", arrive here. The digits stay text,
                // so nothing is rounded at this point.
                cell.text = value.trimmed();
                cell.kind = CellKind::Number;
            }
            // Makes an empty string equal to a cell without content, so the trimming at the end
            // can remove it.
            if (cell.kind == CellKind::Text && cell.text.isEmpty())
                cell.kind = CellKind::Empty;
            SheetRow& row_ = data.rows[std::size_t(rowIndex)];
            // The row's size is one past its last cell: after column C it is 3, so a B (index 1)
            // or a second C (index 2) is out of order.
            if (columnIndex < int(row_.size()))
                broken(QStringLiteral("第 %1 行的单元格不合顺序").arg(rowIndex + 1));
            // Columns left out before this cell become Empty cells.
            row_.resize(std::size_t(columnIndex + 1));
            row_[std::size_t(columnIndex)] = std::move(cell);
        }
    }
    // Catches malformed XML met by either loop above, before the partly filled table can be
    // returned.
    if (xml.hasError())
        broken(part);
    // Rows that hold only empty cells at their end (formatted, not filled) are trimmed,
    // and so are trailing rows without any cell.
    for (SheetRow& row : data.rows)
        while (!row.empty() && row.back().kind == CellKind::Empty)
            row.pop_back();
    // Empty rows between filled ones are kept, so a row's index plus 1 is still its number in the
    // sheet.
    while (!data.rows.empty() && data.rows.back().empty())
        data.rows.pop_back();
    return data;
}

} // namespace

// Reads the workbook part and the relationships but no sheet. A workbook that lists no sheets
// gives an empty list here, while ReadXlsxFile refuses it.
QStringList XlsxSheetNames(const QString& path) {
    Package package(path);
    QStringList names;
    for (const Sheet& s : workbookOf(package).sheets)
        names << s.name;
    return names;
}

SheetData ReadXlsxFile(const QString& path, const QString& sheet) {
    Package package(path);
    const Workbook book = workbookOf(package);
    if (book.sheets.empty())
        broken(QStringLiteral("没有工作表"));
    // Points into book.sheets, which must stay unchanged until the sheet has been read; the check
    // above guarantees a first element.
    const Sheet* chosen = &book.sheets.front();
    if (!sheet.isEmpty()) {
        chosen = nullptr;
        // Names are compared exactly, upper and lower case included.
        for (const Sheet& s : book.sheets)
            if (s.name == sheet)
                chosen = &s;
        // The file itself is in order here, so the message names the sheet that was asked for
        // instead of calling the workbook unreadable.
        if (!chosen)
            throw DbError(QStringLiteral("工作簿中没有名为“%1”的工作表").arg(sheet));
    }
    // The shared strings are loaded in full before readSheet starts, so its cells can look up
    // their text at once.
    return readSheet(package, chosen->part, sharedStrings(package, book.sharedStrings));
}
