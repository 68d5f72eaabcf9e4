/*
 * Replaces the content of one zip entry by rewriting the file from that entry's local header to
 * its end. The end record and directory are read first and fill the members that the later steps
 * rely on; then the target is unpacked, edited and repacked in memory, and the recorded offsets of
 * the entries behind it are shifted. Writing starts after the checks and the edit have succeeded,
 * so a throw before that point has overwritten nothing.
 */
#include "reports/zippart.h"

#include "platform/dberror.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>
#include <zlib.h>

namespace {

// The package's records, as the zip format lays them out (all numbers little-endian).
constexpr quint32 LocalSignature = 0x04034b50;
constexpr quint32 CentralSignature = 0x02014b50;
constexpr quint32 EndSignature = 0x06054b50;
// Lengths of the records' fixed parts; names, extra fields and comments of variable length follow
// them.
constexpr int LocalFixed = 30;
constexpr int CentralFixed = 46;
constexpr int EndFixed = 22;
constexpr quint16 DataDescriptorFlag = 1 << 3; // sizes and check after the data
constexpr quint16 Stored = 0;
constexpr quint16 Deflated = 8;

// Reads from the highest byte down: 50 4b 03 04 gives 0x04034b50. The quint8 cast stops a negative
// char from filling the upper bits. Callers check beforehand that the bytes are there.
quint32 get(const QByteArray& b, qsizetype at, int bytes) {
    quint32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// Overwrites bytes in place, so b must already be long enough; bits of v beyond the given width
// are dropped.
void put(QByteArray& b, qsizetype at, int bytes, quint32 v) {
    for (int i = 0; i < bytes; ++i, v >>= 8)
        b[at + i] = char(v & 0xff);
}

// The offset is also stored inside central, at byte 42; moveBy changes both together.
struct Entry {
    QByteArray central; // its directory record, whole
    quint32 offset = 0; // of its local header
};

// Good for one run per object, since readDirectory appends to m_entries.
class Rewrite {
public:
    explicit Rewrite(const QString& path)
        : m_fail(QStringLiteral("无法写入电子表格文件 %1").arg(path)), m_file(path) {}

    void run(const QByteArray& name, const std::function<QByteArray(const QByteArray&)>& edit) {
        if (!m_file.open(QIODevice::ReadWrite))
            fail();
        readDirectory();
        // The name is compared byte for byte, so case and folder must match; of duplicates the
        // first in the directory is taken.
        const auto target = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
            return e.central.mid(CentralFixed, get(e.central, 28, 2)) == name;
        });
        if (target == m_entries.end())
            fail();
        // The parts in the order they lie in the file; the target's and those after it
        // make the tail, read whole before anything is written over it.
        std::vector<Entry*> order;
        for (Entry& e : m_entries)
            order.push_back(&e);
        std::sort(order.begin(), order.end(),
                  [](const Entry* a, const Entry* b) { return a->offset < b->offset; });
        const quint32 start = target->offset;
        const QByteArray tail = readAt(start, m_directoryOffset - start);
        // Comparing addresses works because order points into m_entries, which no longer grows.
        const auto at = std::find(order.begin(), order.end(), &*target);
        // The target's span reaches to the next local header, or to the directory if it lies last,
        // so it includes any data descriptor.
        const quint32 targetEnd = at + 1 == order.end() ? m_directoryOffset : (*(at + 1))->offset;

        QByteArray out = rewritten(*target, tail.left(targetEnd - start), edit);
        // Signed, as the part may shrink: a span going from 500 to 450 bytes gives -50, and an
        // entry at 900 moves to 850. The target itself keeps its offset.
        const qint64 shift = qint64(out.size()) - qint64(targetEnd - start);
        out += tail.mid(targetEnd - start);
        for (auto e = at + 1; e != order.end(); ++e)
            moveBy(**e, shift);
        if (qint64(start) + out.size() > std::numeric_limits<quint32>::max())
            fail();
        const quint32 directoryOffset = start + quint32(out.size());
        // Joined in the directory's own order, which need not be the order of the parts in the
        // file.
        QByteArray directory;
        for (const Entry& e : m_entries)
            directory += e.central;
        // Just the directory's size and position change in the end record; the entry counts and
        // the comment stay as read.
        put(m_end, 12, 4, quint32(directory.size()));
        put(m_end, 16, 4, directoryOffset);
        out += directory + m_end;
        // The resize follows the write to cut off what remains of the old tail when the new one is
        // shorter.
        if (!m_file.seek(start) || m_file.write(out) != out.size() ||
            !m_file.resize(qint64(start) + out.size()) || !m_file.flush())
            fail();
    }

private:
    [[noreturn]] void fail() const { throw DbError(m_fail); }

    QByteArray readAt(qint64 at, qint64 bytes) {
        if (!m_file.seek(at))
            fail();
        QByteArray b = m_file.read(bytes);
        if (b.size() != bytes)
            fail();
        return b;
    }

    // The end record (found from the end: it may carry a comment) and the directory.
    void readDirectory() {
        const qint64 size = m_file.size();
        // The comment's length is a 16-bit number, so the end record starts within the last 22 +
        // 65535 = 65557 bytes.
        const qint64 look = std::min<qint64>(size, EndFixed + 0xffff);
        const QByteArray end = readAt(size - look, look);
        qsizetype at = end.size() - EndFixed;
        // The signature may also occur inside the comment, so a match counts only if its comment
        // length leads exactly to the end of the file. A file under 22 bytes starts with a
        // negative at and fails.
        for (; at >= 0; --at)
            if (get(end, at, 4) == EndSignature &&
                at + EndFixed + get(end, at + 20, 2) == end.size())
                break;
        if (at < 0)
            fail();
        m_end = end.mid(at);
        const quint32 entries = get(m_end, 10, 2);
        const quint32 bytes = get(m_end, 12, 4);
        // The record's place in the file is size - look + at, and the directory has to end exactly
        // there.
        m_directoryOffset = get(m_end, 16, 4);
        // One disk, no zip64 (its markers are the all-ones values).
        if (get(m_end, 4, 2) != 0 || get(m_end, 6, 2) != 0 || get(m_end, 8, 2) != entries ||
            entries == 0xffff || bytes == 0xffffffff || m_directoryOffset == 0xffffffff ||
            qint64(m_directoryOffset) + bytes != size - look + at)
            fail();
        const QByteArray directory = readAt(m_directoryOffset, bytes);
        qsizetype p = 0;
        for (quint32 i = 0; i < entries; ++i) {
            // The fixed part is checked before the three lengths are read from it, and the whole
            // record before it is copied.
            if (p + CentralFixed > directory.size() || get(directory, p, 4) != CentralSignature)
                fail();
            const qsizetype length = CentralFixed + get(directory, p + 28, 2) +
                                     get(directory, p + 30, 2) + get(directory, p + 32, 2);
            if (p + length > directory.size())
                fail();
            Entry e;
            e.central = directory.mid(p, length);
            e.offset = get(e.central, 42, 4);
            // A local header must lie before the directory; run relies on this when it subtracts
            // start from m_directoryOffset.
            if (e.offset >= m_directoryOffset || get(e.central, 20, 4) == 0xffffffff ||
                get(e.central, 24, 4) == 0xffffffff)
                fail();
            m_entries.push_back(e);
            p += length;
        }
        if (p != directory.size())
            fail();
    }

    void moveBy(Entry& e, qint64 shift) {
        const qint64 offset = qint64(e.offset) + shift;
        if (offset < 0 || offset > std::numeric_limits<quint32>::max())
            fail();
        e.offset = quint32(offset);
        put(e.central, 42, 4, e.offset);
    }

    // The target's new local record and data from its old ones (span: header, data and
    // any descriptor); its directory record updated to match.
    QByteArray rewritten(Entry& e, const QByteArray& span,
                         const std::function<QByteArray(const QByteArray&)>& edit) {
        if (span.size() < LocalFixed || get(span, 0, 4) != LocalSignature)
            fail();
        // Sizes and check come from the directory, because a local header may hold zeros when a
        // data descriptor follows the data.
        const quint16 method = quint16(get(e.central, 10, 2));
        const quint32 crc = get(e.central, 16, 4);
        const quint32 packed = get(e.central, 20, 4);
        const quint32 size = get(e.central, 24, 4);
        // The lengths of name and extra field are taken from the local header, as its extra field
        // can differ from the directory's.
        const qsizetype data = LocalFixed + get(span, 26, 2) + get(span, 28, 2);
        if (data + qsizetype(packed) > span.size() || (method != Stored && method != Deflated))
            fail();
        const QByteArray old =
            method == Stored ? span.mid(data, packed) : inflated(span.mid(data, packed), size);
        // Damaged content is refused before edit sees it.
        if (quint32(old.size()) != size || checksum(old) != crc)
            fail();
        const QByteArray content = edit(old);
        // The compression method is kept, so the method fields in both records stay right.
        const QByteArray stored = method == Stored ? content : deflated(content);
        QByteArray local = span.left(data);
        // The descriptor is not written again and the sizes now stand in the header, so the flag
        // is cleared here and in the directory record below.
        const quint16 flags = quint16(get(local, 6, 2) & ~DataDescriptorFlag);
        put(local, 6, 2, flags);
        put(local, 14, 4, checksum(content));
        put(local, 18, 4, quint32(stored.size()));
        put(local, 22, 4, quint32(content.size()));
        put(e.central, 8, 2, quint16(get(e.central, 8, 2) & ~DataDescriptorFlag));
        put(e.central, 16, 4, checksum(content));
        put(e.central, 20, 4, quint32(stored.size()));
        put(e.central, 24, 4, quint32(content.size()));
        return local + stored;
    }

    static quint32 checksum(const QByteArray& b) {
        return quint32(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(b.constData()),
                             uInt(b.size())));
    }

    QByteArray inflated(const QByteArray& in, quint32 size) {
        // The spare byte exposes a stream longer than stated: with size 100, a 101-byte result
        // fails the caller's size check, and a longer one does not reach Z_STREAM_END. It also
        // keeps the buffer from being empty for an empty part.
        QByteArray out(qsizetype(size) + 1, Qt::Uninitialized);
        z_stream z{};
        // Negative window bits select raw deflate, without zlib's header and trailer, as zip
        // entries hold it.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
            fail();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const int r = inflate(&z, Z_FINISH);
        // Read before the stream is released; the release comes before the test so that a failure
        // does not leak zlib's state.
        const uLong produced = z.total_out;
        inflateEnd(&z);
        if (r != Z_STREAM_END)
            fail();
        out.resize(qsizetype(produced));
        return out;
    }

    // As the package's writer packs its parts: raw deflate at zlib's default level.
    QByteArray deflated(const QByteArray& in) {
        z_stream z{};
        if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                         Z_DEFAULT_STRATEGY) != Z_OK)
            fail();
        // deflateBound gives the largest possible output, so a single call with Z_FINISH is
        // enough.
        QByteArray out(qsizetype(deflateBound(&z, uLong(in.size()))), Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const int r = deflate(&z, Z_FINISH);
        const uLong produced = z.total_out;
        deflateEnd(&z);
        if (r != Z_STREAM_END)
            fail();
        out.resize(qsizetype(produced));
        return out;
    }

    QString m_fail;
    QFile m_file;
    std::vector<Entry> m_entries;
    QByteArray m_end; // the end record with its comment
    quint32 m_directoryOffset = 0;
};

} // namespace

void RewriteZipPart(const QString& path, const QByteArray& name,
                    const std::function<QByteArray(const QByteArray&)>& edit) {
    Rewrite(path).run(name, edit);
}
