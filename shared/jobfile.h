#pragma once
// The job file: one target a line, "path|mask", as the main program writes it and the worker reads
// it. How a job file reaches its worker is jobhandover.h's.

#include "atomicfile.h"
#include "textfile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace sweepfold {

struct Target {
    QString path;
    QString mask; // empty: the file or folder at path itself
    friend bool operator==(const Target&, const Target&) = default;
};
} // namespace sweepfold
// Two implicitly shared strings move by plain memory copy: long lists grow by realloc, not element by
// element.
Q_DECLARE_TYPEINFO(sweepfold::Target, Q_RELOCATABLE_TYPE);
namespace sweepfold {

// Every "|" and line break of the line separates pieces; the first is the path, the second (when
// there is one) the mask, any further pieces are ignored. An empty line gives an empty target.
Target splitJobLine(QStringView line);

// One line of the job file as a target. `decoded` is false when the line's bytes are not valid text
// in the file's encoding: such a target names no file and is never acted on.
struct JobEntry {
    Target target;
    bool decoded = true;
};

// A job line as the file's own bytes, for a pass over a long job that needs no decoded text. In a file
// in UTF-8 the bytes of a decoded entry's path are the path as the system takes it.
struct JobEntryBytes {
    QByteArrayView path;
    QByteArrayView mask;
    bool decoded = true; // as JobEntry's
};

// The job file read one entry at a time, so that a long job is never held whole in memory: the file is
// mapped, not copied, and the pages read are given back as the reading goes. One rule for both
// programs: a UTF-16 byte-order mark, or NUL bytes at every other place, mean UTF-16; otherwise UTF-8,
// line by line: a line that is not valid UTF-8 is an entry that names no file (decoded false), and the
// other lines read as they are. Only the first byte-order mark is skipped. Each line is one entry (an
// empty line gives an empty target).
class JobReader {
  public:
    JobReader() = default;
    explicit JobReader(QByteArrayView bytes); // bytes in memory, which must outlive the reader
    ~JobReader();
    JobReader(JobReader&& other) noexcept;
    JobReader& operator=(JobReader&& other) noexcept;
    JobReader(const JobReader&) = delete;
    JobReader& operator=(const JobReader&) = delete;

    // False when the file cannot be read.
    bool open(const QString& path);
    // Takes the open file fd over.
    bool open(int fd);
    // How many entries the file holds (counted once, without decoding them).
    qsizetype count();
    bool next(JobEntry& entry);
    // Whether the file is in UTF-8, where nextBytes may read it instead of next.
    bool bytesAreUtf8();
    bool nextBytes(JobEntryBytes& entry);
    // The whole file as read (valid while the reader lives), for a second reader beside this one.
    QByteArrayView bytes() const { return m_all; }
    // Back to the first entry, for another pass.
    void rewind() {
        m_at = 0;
        m_released = 0;
    }

  private:
    void setBytes(QByteArrayView bytes);
    // Settles the encoding, on the first count or read rather than at open: it looks at the whole file.
    void prepare();
    bool nextLine(QByteArrayView& line);
    void releaseUpTo(const char* end);
    // A line of a file in UTF-8 cut into its path and mask.
    JobEntryBytes piecesOf(QByteArrayView line) const;

    void* m_map = nullptr;
    std::size_t m_mapSize = 0;
    QByteArrayView m_all;   // the whole file
    QByteArrayView m_bytes; // the text, byte-order mark skipped
    bool m_prepared = false;
    qsizetype m_at = 0;
    std::size_t m_released = 0; // bytes of the mapping given back already
    // How the lines are split: Utf8 stands for every one-byte encoding (a line that is not UTF-8 is
    // marked by m_checkLines), the UTF-16 ones for two-byte units.
    TextEncoding m_encoding = TextEncoding::Utf8;
    bool m_checkLines = false; // UTF-8 with a mark but invalid somewhere: each line is checked
    qsizetype m_count = -1;
    QString m_lastMask;
};

// The decoded targets of a job file at once, for the remembered list; nullopt when it cannot be read.
std::optional<QList<Target>> readJobTargets(const QString& path);

// Why a text can be no part of a target at all, or an empty text when it can: it holds NUL (the system
// would read a shorter path), a line break (every file that stores the list would read it back as two
// targets) or half of a UTF-16 surrogate pair (it would be written as another character).
QString textProblem(const QString& text);
// The same for a path, which must not be empty either, nor end in "." or ".." (rm refuses those: the
// line would not spell the folder it removes).
QString targetPathProblem(const QString& path);
// Why a target cannot be written as one job line, or an empty text when it can. A "|" in the path
// would move the split so another file could be deleted in its place; a line break would make two
// targets of one, the second never chosen by the user.
QString jobLineProblem(const Target& target);

// A job file written as the job is made, one target at a time, so that a long job is never held whole
// in memory: UTF-8 with a byte-order mark, "path|mask" and CR LF on every line. The old file is
// replaced only by commit(); a writer dropped before that leaves it.
class JobFileWriter {
  public:
    explicit JobFileWriter(const QString& path);
    // The same bytes into memory (a dry run of the list, read back as the worker would read the file).
    explicit JobFileWriter(QByteArray* memory);
    // False, and nothing written, when the target fails jobLineProblem.
    bool add(const Target& target);
    // The same for a path already in UTF-8, as a long list keeps it: nothing to convert.
    bool add(QByteArrayView path, const QString& mask);
    // An error text, empty when the new job file is in place. alsoAs (a path from newHandedJobPath)
    // receives the same content first: DELETE ALL writes delete.txt, the remembered list, and the job's
    // own file, to be named on the command line of the one worker that runs it, so that two jobs
    // started at once can never take each other's targets.
    QString commit(const QString& alsoAs = QString());

  private:
    void write(QByteArrayView bytes);
    QString m_path;
    std::unique_ptr<AtomicFileWriter> m_file;
    QByteArray* m_memory = nullptr;
    QByteArray m_line;
};

} // namespace sweepfold
