/*
 * Reads and writes job files, which hold one target to a line: a path, "|" and a mask. JobReader
 * maps a file or views bytes given to it, works out the encoding on first use, then hands out
 * lines in one forward pass through next() or nextBytes(), which share the position m_at.
 * JobFileWriter starts with the UTF-8 mark, refuses entries that would break the line format, and
 * ends with commit(). The functions that look for a problem return an empty string when they find
 * none.
 */
#include "jobfile.h"
#include "atomicfile.h"
#include "textfile.h"
#include "translator.h"
#include "uniquefd.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold {

namespace {
// Each search covers only the part before the nearest separator found so far, so the first one in
// the text wins: in "a\n|b" the "|" sets end to 2, then the line feed sets it to 1. With no
// separator, the end of the text is returned.
qsizetype pieceEnd(QStringView s, qsizetype from) {
    qsizetype end = s.size();
    for (const char16_t c : {u'|', u'\n', u'\r'}) {
        const qsizetype at = s.sliced(from, end - from).indexOf(QChar(c));
        if (at >= 0)
            end = from + at;
    }
    return end;
}
} // namespace

Target splitJobLine(QStringView line) {
    // As if every "|" were a line break: the first piece is the path, the second (if any) the mask.
    const qsizetype pathEnd = pieceEnd(line, 0);
    if (pathEnd >= line.size())
        return {line.toString(), QString()};
    // For "/tmp|*.log|x" pathEnd is 4 and the mask runs from 5 to the second "|". CR and LF
    // together count as one break, or the mask after them would come out empty.
    qsizetype maskStart = pathEnd + 1;
    if (line[pathEnd] == u'\r' && maskStart < line.size() && line[maskStart] == u'\n')
        ++maskStart;
    return {line.left(pathEnd).toString(),
            line.sliced(maskStart, pieceEnd(line, maskStart) - maskStart).toString()};
}

JobReader::JobReader(QByteArrayView bytes) {
    setBytes(bytes);
}

JobReader::~JobReader() {
    if (m_map)
        ::munmap(m_map, m_mapSize);
}

JobReader::JobReader(JobReader&& other) noexcept {
    *this = std::move(other);
}

JobReader& JobReader::operator=(JobReader&& other) noexcept {
    if (this != &other) {
        if (m_map)
            ::munmap(m_map, m_mapSize);
        // Taking the map out of other keeps its destructor from unmapping it. The views stay good,
        // since the mapped pages do not move.
        m_map = std::exchange(other.m_map, nullptr);
        m_mapSize = std::exchange(other.m_mapSize, 0);
        m_all = std::exchange(other.m_all, {});
        m_bytes = std::exchange(other.m_bytes, {});
        m_prepared = other.m_prepared;
        m_at = other.m_at;
        m_released = other.m_released;
        m_encoding = other.m_encoding;
        m_checkLines = other.m_checkLines;
        m_count = other.m_count;
        m_lastMask = std::move(other.m_lastMask);
    }
    return *this;
}

bool JobReader::open(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && open(fd);
}

bool JobReader::open(int fd) {
    UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    // mmap refuses a length of 0, so an empty file gets no map and reads as a job without lines.
    if (st.st_size > 0) {
        void* map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED)
            return false;
        ::madvise(map, std::size_t(st.st_size), MADV_SEQUENTIAL);
        m_map = map;
        m_mapSize = std::size_t(st.st_size);
    }
    setBytes(QByteArrayView(static_cast<const char*>(m_map), qsizetype(m_mapSize)));
    return true;
}

void JobReader::setBytes(QByteArrayView bytes) {
    m_all = bytes;
    m_bytes = bytes;
    m_at = 0;
    m_count = -1;
    m_prepared = false;
    m_encoding = TextEncoding::Utf8;
    m_checkLines = false;
}

// Does its work once, on the first call that needs lines or the encoding: it settles m_encoding,
// cuts a mark off m_bytes and decides whether lines must be checked one by one.
void JobReader::prepare() {
    if (m_prepared)
        return;
    m_prepared = true;
    const QByteArrayView bytes = m_all;
    EncodingDetector detector;
    // UTF-16 with a mark needs no look at the rest; anything else is judged a piece at a time, the
    // pages looked at given back as it goes.
    if (!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF")) {
        constexpr qsizetype kPiece = qsizetype(2) << 20;
        for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
            detector.add(bytes.sliced(at, std::min(kPiece, bytes.size() - at)));
            releaseUpTo(bytes.data() + std::min(at + kPiece, bytes.size()));
        }
    } else {
        detector.add(bytes.first(2));
    }
    // The lines are read from the start again, so the record of pages given back starts over too.
    m_released = 0;
    if (bytes.startsWith(kUtf8Bom)) {
        m_bytes = bytes.sliced(3);
        m_checkLines = !detector.isValidUtf8();
        return;
    }
    switch (detector.encoding()) {
    case TextEncoding::Utf8:
        return;
    case TextEncoding::Windows1252:
        // Not valid UTF-8 somewhere: each line is judged on its own, and one in another encoding
        // names no file rather than making every other line name another.
        m_checkLines = true;
        return;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        m_encoding = detector.encoding();
        m_bytes = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") ? bytes.sliced(2) : bytes;
        // A UTF-16 unit takes two bytes, so an odd byte at the end is dropped: 7 bytes become 6.
        m_bytes.chop(m_bytes.size() % 2);
        return;
    }
}

// Counts with a position of its own, so a caller halfway through the lines keeps its place. Later
// calls return the stored number.
qsizetype JobReader::count() {
    prepare();
    if (m_count < 0) {
        m_count = 0;
        for (qsizetype at = 0; at < m_bytes.size();) {
            takeByteLine(m_bytes, at, m_encoding);
            ++m_count;
            releaseUpTo(m_bytes.data() + at);
        }
        m_released = 0;
    }
    return m_count;
}

bool JobReader::nextLine(QByteArrayView& line) {
    prepare();
    if (m_at >= m_bytes.size())
        return false;
    line = takeByteLine(m_bytes, m_at, m_encoding);
    releaseUpTo(m_bytes.data() + m_at);
    return true;
}

void JobReader::releaseUpTo(const char* end) {
    // The pages read so far are given back: a long job file is never resident whole.
    if (m_map)
        releasePassedPages(m_map, m_released, end);
}

bool JobReader::next(JobEntry& entry) {
    QByteArrayView line;
    if (!nextLine(line))
        return false;
    // Clears what the previous line left, so a line without a mask does not inherit one.
    entry = JobEntry{};
    if (m_encoding != TextEncoding::Utf8) {
        // Each line is decoded by itself, and U+FEFF at its start is kept as a character of the
        // path rather than dropped as a mark.
        const QString text =
            QStringDecoder(m_encoding == TextEncoding::Utf16BE ? QStringDecoder::Utf16BE
                                                               : QStringDecoder::Utf16LE,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom)
                .decode(line);
        entry.target = splitJobLine(text);
        // Half of a surrogate pair makes this false. The target is filled in all the same, so
        // callers must look at decoded.
        entry.decoded = QStringView(text).isValidUtf16();
        return true;
    }
    // No decoded copy of the whole line is made: only its pieces are decoded.
    const JobEntryBytes pieces = piecesOf(line);
    entry.decoded = pieces.decoded;
    entry.target.path = decodeUtf8(pieces.path);
    if (!pieces.mask.isEmpty()) {
        // Most lines share their mask: one shared copy instead of one string per line.
        if (m_lastMask.size() != pieces.mask.size() || m_lastMask != decodeUtf8(pieces.mask))
            m_lastMask = decodeUtf8(pieces.mask);
        // The sharing serves ASCII masks: the test above compares UTF-16 units with bytes, so
        // "é*", with 2 units but 3 bytes, is decoded anew.
        entry.target.mask = m_lastMask;
    }
    return true;
}

JobEntryBytes JobReader::piecesOf(QByteArrayView line) const {
    // Split as splitJobLine splits the decoded line: "|" is a single byte in UTF-8 and never occurs
    // inside another character.
    JobEntryBytes pieces;
    // The whole line is judged, text after a second "|" included. The check is skipped when the
    // file was found valid as a whole.
    pieces.decoded = !m_checkLines || line.isValidUtf8();
    const qsizetype bar = line.indexOf('|');
    pieces.path = bar < 0 ? line : line.first(bar);
    if (bar >= 0) {
        pieces.mask = line.sliced(bar + 1);
        if (const qsizetype next = pieces.mask.indexOf('|'); next >= 0)
            pieces.mask.truncate(next);
    }
    return pieces;
}

// Also true for a file judged Windows-1252, for which prepare() leaves m_encoding at Utf8; its
// invalid lines are told by decoded.
bool JobReader::bytesAreUtf8() {
    prepare();
    return m_encoding == TextEncoding::Utf8;
}

// A UTF-16 line cannot be split at a single byte, so callers must ask bytesAreUtf8() first. The
// pieces are views and must not outlive the job's bytes.
bool JobReader::nextBytes(JobEntryBytes& entry) {
    Q_ASSERT(bytesAreUtf8());
    QByteArrayView line;
    if (!nextLine(line))
        return false;
    entry = piecesOf(line);
    return true;
}

// No value means the file could not be opened; an empty job gives an empty list. Lines that are
// not decoded are left out, so the list may be shorter than count().
std::optional<QList<Target>> readJobTargets(const QString& path) {
    JobReader reader;
    if (!reader.open(path))
        return std::nullopt;
    QList<Target> targets;
    targets.reserve(reader.count());
    for (JobEntry e; reader.next(e);)
        if (e.decoded)
            targets.append(std::move(e.target));
    return targets;
}

QString textProblem(const QString& text) {
    if (text.contains(QChar(0)))
        return QStringLiteral("contains the character NUL");
    if (text.contains(u'\n') || text.contains(u'\r'))
        return QStringLiteral("contains a line break");
    if (!QStringView(text).isValidUtf16())
        return QStringLiteral("is not valid text");
    return {};
}

QString targetPathProblem(const QString& path) {
    if (path.isEmpty())
        return QStringLiteral("is empty");
    if (QString problem = textProblem(path); !problem.isEmpty())
        return problem;
    // As rm: "t/." and "t/sub/.." would name a folder by a name not its own. "/." and "/home/.."
    // name the root folder by their words alone, which is the reason given then.
    QStringView last(path);
    while (last.size() > 1 && last.endsWith(u'/'))
        last.chop(1);
    last = last.sliced(last.lastIndexOf(u'/') + 1);
    if (last != u"." && last != u"..")
        return {};
    // Counts by the words alone, without looking at the disk: "/home/.." goes 1, 0 and is the
    // root; "/a/b/.." goes 1, 2, 1 and is not. ".." at the root stays at 0.
    int depth = 0;
    for (const QStringView part : QStringView(path).split(u'/', Qt::SkipEmptyParts))
        depth = part == u"." ? depth : part == u".." ? std::max(0, depth - 1) : depth + 1;
    // A relative path such as "a/.." also ends at 0, but it does not start at the root, so it gets
    // the general reason.
    if (path.startsWith(u'/') && depth == 0)
        return QStringLiteral("is the root folder");
    return QStringLiteral("ends in \".\" or \"..\"");
}

// A "|" in a path would be read back as the start of the mask, and a line break as the start of
// another entry.
QString jobLineProblem(const Target& target) {
    auto hasBreak = [](const QString& s) { return s.contains(u'\n') || s.contains(u'\r'); };
    if (target.path.contains(u'|') || target.mask.contains(u'|'))
        return QStringLiteral("contains the character \"|\"");
    if (hasBreak(target.path) || hasBreak(target.mask))
        return QStringLiteral("contains a line break");
    return {};
}

namespace {

// The "|" is written even without a mask, so "/tmp" becomes "/tmp|" and reads back with an empty
// mask.
void appendJobLine(QByteArray& bytes, QByteArrayView path, const QString& mask) {
    bytes += path;
    bytes += '|';
    bytes += mask.toUtf8();
    bytes += "\r\n";
}

} // namespace

JobFileWriter::JobFileWriter(const QString& path)
    : m_path(path), m_file(std::make_unique<AtomicFileWriter>(path)) {
    write(kUtf8Bom);
}

// Appends to the caller's array, which must outlive the writer.
JobFileWriter::JobFileWriter(QByteArray* memory) : m_memory(memory) {
    write(kUtf8Bom);
}

void JobFileWriter::write(QByteArrayView bytes) {
    if (m_memory)
        m_memory->append(bytes);
    else
        m_file->write(bytes);
}

bool JobFileWriter::add(const Target& target) {
    return add(target.path.toUtf8(), target.mask);
}

// The path is written byte for byte, so a name that is not UTF-8 is kept, and JobReader marks its
// line as not decoded. The checks come before the write, so a refused entry leaves the job
// unchanged.
bool JobFileWriter::add(QByteArrayView path, const QString& mask) {
    // The bytes of "|", CR and LF never occur inside another UTF-8 character.
    for (const char c : path)
        if (c == '|' || c == '\n' || c == '\r')
            return false;
    if (!jobLineProblem({QString(), mask}).isEmpty())
        return false;
    m_line.clear();
    appendJobLine(m_line, path, mask);
    write(m_line);
    return true;
}

QString JobFileWriter::commit(const QString& alsoAs) {
    if (m_memory)
        return {};
    // Both places are filled by one arg() call, so a "%2" inside a path is not taken for a place.
    const QString unwritable = QStringLiteral("Unable to write to %1: %2");
    if (!alsoAs.isEmpty()) {
        if (const int error = m_file->addName(QFile::encodeName(alsoAs).toStdString()); error != 0)
            return unwritable.arg(alsoAs, errorText(error));
    }
    // The second name was added first, so when the commit fails it is removed again rather than
    // left behind alone.
    if (const QString error = m_file->commit(); !error.isEmpty()) {
        if (!alsoAs.isEmpty())
            QFile::remove(alsoAs);
        return unwritable.arg(m_path, error);
    }
    return {};
}

} // namespace sweepfold
