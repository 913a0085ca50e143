#pragma once
// The job that crosses from the main program to the worker: the job file delete.txt, the worker's
// command-line words and the flag Action in settings.ini.

#include "atomicfile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace sweepfold {

inline constexpr char kJobFileName[] = "delete.txt";
inline constexpr char kActionKey[] = "Action";
inline constexpr char kActionPending[] = "1";
inline constexpr char kActionCompleted[] = "0";
inline constexpr char kWordAutoClose[] = "autoclose";
inline constexpr char kWordPermanent[] = "permanent";
// Gives back what the last Trash job moved, from its journal, instead of running delete.txt.
inline constexpr char kWordRestore[] = "restore";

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

// The job file, one entry per line (an empty line gives an empty target); nullopt when it cannot be
// read. One rule for both programs: a UTF-8 byte-order mark means UTF-8, line by line; a UTF-16
// byte-order mark, or NUL bytes at every other place, mean UTF-16; otherwise UTF-8 when the whole file
// is valid UTF-8, else Windows-1252. Only the first byte-order mark is skipped.
std::optional<QList<JobEntry>> readJobFile(const QString& path);
// The same rule on bytes in memory.
QList<JobEntry> parseJobFile(QByteArrayView bytes);
// The decoded targets of the same file, for the remembered list.
std::optional<QList<Target>> readJobTargets(const QString& path);

// Why a text can be no target's path at all, or an empty text when it can: it is empty, or holds NUL
// (the system would read a shorter path), a line break (every file that stores the list would read it
// back as two targets) or half of a UTF-16 surrogate pair (it would be written as another character).
QString targetPathProblem(const QString& path);
// The same, and the path must be absolute: what the worker is handed must not depend on the folder it
// happens to start in. Whether it is the root folder is only known on disk.
QString pathProblem(const QString& path);

// Why a target cannot be written as one job line, or an empty text when it can. A "|" in the path
// would move the split so another file could be deleted in its place; a line break would make two
// targets of one, the second never chosen by the user.
QString jobLineProblem(const Target& target);

// UTF-8 with a byte-order mark, "path|mask" and CR LF on every line, replaced atomically. Returns an
// error text (empty on success); nothing is written when a target fails jobLineProblem.
QString writeJobFile(const QString& path, const QList<Target>& targets);

// The same file written as the job is made, one target at a time, so that a long job is never held
// whole in memory. The old file is replaced only by commit(); a writer dropped before that leaves it.
class JobFileWriter {
  public:
    explicit JobFileWriter(const QString& path);
    // False, and nothing written, when the target fails jobLineProblem.
    bool add(const Target& target);
    // The same for a path already in UTF-8, as a long list keeps it: nothing to convert.
    bool add(QByteArrayView path, const QString& mask);
    // An error text, empty when the new job file is in place.
    QString commit();

  private:
    QString m_path;
    AtomicFileWriter m_file;
    QByteArray m_line;
};
// The bytes writeJobFile writes; nullopt (and why in error) when a target fails jobLineProblem.
std::optional<QByteArray> jobFileBytes(const QList<Target>& targets, QString* error = nullptr);

struct WorkerOptions {
    bool autoClose = false;
    bool permanent = false;
    bool restore = false;
};
// Each argument is compared whole and case-sensitively; anything else is ignored.
WorkerOptions parseWorkerArguments(const QStringList& arguments);
QStringList workerArguments(const WorkerOptions& options);

} // namespace sweepfold
