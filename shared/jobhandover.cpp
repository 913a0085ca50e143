/*
 * Builds the paths a job passes through, guards the files handed over, and turns worker options
 * into command-line words and back. A job file gets its path from newHandedJobPath, travels as a
 * word made by workerArguments, is read back by parseWorkerArguments and is opened once by
 * takeHandedJobFile. The process id in that file name lets clearLeftovers tell later whether the
 * writer still runs. Independently of this, the Action setting records whether the remembered list
 * is still to be run.
 */
#include "jobhandover.h"
#include "settings.h"
#include "translator.h"
#include "uniquefd.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold {

namespace {

// clearLeftovers spells this name and the journal's out again in its prefixes, so a rename here
// has to be made there too.
constexpr char kJobFileName[] = "delete.txt";
constexpr char kTrashJournalFileName[] = "trash-journal.txt";
// The closing slash is needed because file names are appended to the folder by plain
// concatenation.
constexpr char kHandedJobFolder[] = "jobs/";

constexpr char kWordAutoClose[] = "autoclose";
constexpr char kWordPermanent[] = "permanent";
constexpr char kWordRestore[] = "restore";
constexpr char kWordNoWindow[] = "--no-window";
constexpr char kWordDryRun[] = "--dry-run";
constexpr char kWordNull[] = "--null";
constexpr char kWordJson[] = "--json";
// These must stay arrays, not pointers: the parser takes sizeof minus 1 as the length of the
// prefix.
constexpr char kJobFileOption[] = "--job=";
constexpr char kJournalOption[] = "--journal=";
constexpr char kItemsOption[] = "--items=";
constexpr char kRefusedOption[] = "--refused=";
constexpr char kTrashJobFolder[] = "trash-jobs/";

} // namespace

// settingsFolder must already end in "/", here and in the other path functions, since none is
// added.
QString rememberedJobPath(const QString& settingsFolder) {
    return settingsFolder + QLatin1String(kJobFileName);
}

QString trashJobFolder(const QString& settingsFolder) {
    return settingsFolder + QLatin1String(kTrashJobFolder);
}

QString legacyTrashJournalPath(const QString& settingsFolder) {
    return settingsFolder + QLatin1String(kTrashJournalFileName);
}

// Does nothing when there is no old journal, so it can be called again after a successful move.
// Failures are silent and leave the journal where it was.
void migrateLegacyTrashJournal(const QString& settingsFolder) {
    const QByteArray legacy = QFile::encodeName(legacyTrashJournalPath(settingsFolder));
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link is not a regular file here and is left
    // alone.
    if (::lstat(legacy.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return;
    const QByteArray folder = QFile::encodeName(trashJobFolder(settingsFolder));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return;
    // Named as a journal of the history is: the moment its job ran, so that it sorts among them.
    char name[64];
    // Nanoseconds since 1970, padded to 20 digits so that sorting by text is sorting by time:
    // 1700000000 s and 5 ns give 01700000000000000005. RENAME_NOREPLACE below keeps a journal that
    // already has this name.
    std::snprintf(name, sizeof name, "%020lld-0-00000000.journal",
                  static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec);
    ::renameat2(AT_FDCWD, legacy.constData(), AT_FDCWD, (folder + name).constData(), RENAME_NOREPLACE);
}

namespace {

// Signal 0 delivers nothing and only tests for the process. Only ESRCH means gone; EPERM means it
// exists under another user. Zero and negative numbers would address process groups, so they never
// count as gone.
bool isProcessGone(pid_t pid) {
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Files of this user left there long enough that no writer still works on them.
bool isStaleFileOfOurs(int dirFd, const char* name, std::time_t olderThan) {
    struct stat st {};
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid() && st.st_mtime < olderThan;
}

// Calls f(name) for each entry of folder.
template <typename F> void forEachName(const QByteArray& folder, F&& f) {
    // A folder that is missing, or is itself a symbolic link, fails to open and f is never called.
    UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.isValid())
        return;
    // closedir closes the descriptor given to fdopendir, so the stream gets a duplicate, while fd
    // stays open for f to use with the *at calls.
    DIR* dir = ::fdopendir(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return;
    // "." and ".." are passed on as well; the callers' name prefixes rule them out.
    while (const dirent* e = ::readdir(dir))
        f(fd.get(), e->d_name);
    ::closedir(dir);
}

} // namespace

void clearLeftovers(const QString& settingsFolder) {
    // A minute leaves a worker that was just started all the time it needs to take its job file; ten
    // leave a long list all the time it needs to be written.
    const std::time_t now = std::time(nullptr);
    const std::time_t aMinuteAgo = now - 60;
    const std::time_t tenMinutesAgo = now - 600;
    forEachName(QFile::encodeName(handedJobFolder(settingsFolder)), [&](int dirFd, const char* name) {
        const std::string_view n(name);
        pid_t writer = 0;
        // job-<pid>-<random>.txt: a job that its writer handed to no worker before it was stopped.
        if (n.starts_with("job-") && n.ends_with(".txt") && std::sscanf(name, "job-%d-", &writer) == 1 &&
            isProcessGone(writer) && isStaleFileOfOurs(dirFd, name, aMinuteAgo))
            ::unlinkat(dirFd, name, 0);
        // .job-....txt.XXXXXX: a job file whose writer was stopped before it was whole.
        else if (n.starts_with(".job-") && isStaleFileOfOurs(dirFd, name, tenMinutesAgo))
            ::unlinkat(dirFd, name, 0);
    });
    // The number is read after the 18 characters of the prefix: "trash-journal.txt.4321" gives
    // 4321. The finished journal "trash-journal.txt" lacks the last dot and so never matches.
    forEachName(QFile::encodeName(settingsFolder), [&](int dirFd, const char* name) {
        const std::string_view n(name);
        pid_t writer = 0;
        // trash-journal.txt.<pid>: the old place's journal, written by a job that never moved an item.
        if (n.starts_with("trash-journal.txt.") &&
            std::sscanf(name + sizeof "trash-journal.txt." - 1, "%d", &writer) == 1 &&
            isProcessGone(writer) && isStaleFileOfOurs(dirFd, name, aMinuteAgo))
            ::unlinkat(dirFd, name, 0);
        // .delete.txt.XXXXXX, .settings.ini.XXXXXX: replacements whose writer was stopped.
        else if ((n.starts_with(".delete.txt.") || n.starts_with(".settings.ini.")) &&
                 isStaleFileOfOurs(dirFd, name, tenMinutesAgo))
            ::unlinkat(dirFd, name, 0);
    });
}

// Any value other than the pending one, a missing one included, means there is no job to run.
bool isJobPending(const SettingsIni& settings) {
    return settings.read(setting::Action) == QLatin1String(setting::kActionPending);
}

void markJobPending(SettingsIni& settings) {
    settings.write(setting::Action, QLatin1String(setting::kActionPending));
}

// Only the flag changes; delete.txt stays as the remembered list.
void markJobCompleted(SettingsIni& settings) {
    settings.write(setting::Action, QLatin1String(setting::kActionCompleted));
}

QString handedJobFolder(const QString& settingsFolder) {
    return settingsFolder + QLatin1String(kHandedJobFolder);
}

QString newHandedJobPath(const QString& settingsFolder, QString* error) {
    // The folder of handed jobs is this user's alone: nobody else may put a job there or read one.
    const QString folder = handedJobFolder(settingsFolder);
    const QByteArray folderBytes = QFile::encodeName(folder);
    const QString unwritable = QStringLiteral("Unable to write to %1: %2");
    struct stat st {};
    // An existing folder is accepted at this point, whoever made it, so the check that follows
    // must judge it.
    if (::mkdir(folderBytes.constData(), 0700) != 0 && errno != EEXIST) {
        *error = unwritable.arg(folder, errorText(errno));
        return {};
    }
    // Any permission for group or others refuses the folder: 0755 & 077 leaves 055, while 0700
    // leaves 0.
    if (::lstat(folderBytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        *error = unwritable.arg(folder, errorText(EPERM));
        return {};
    }
    static std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // 64 random bits as 16 hex digits, zeros kept in front. The "job-<pid>-" start is what
        // clearLeftovers parses, so both must change together.
        const QString path = folder + QStringLiteral("job-%1-%2.txt")
                                          .arg(::getpid())
                                          .arg(quint64(random()) << 32 | random(), 16, 16, QLatin1Char('0'));
        // The path is only chosen here; the file comes into being when the caller writes it.
        if (!QFileInfo::exists(path))
            return path;
    }
    *error = unwritable.arg(folder, errorText(EEXIST));
    return {};
}

int takeHandedJobFile(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    UniqueFd fd(::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.isValid())
        return -1;
    struct stat st {};
    // Asking the descriptor rather than the path means the checks apply to the very file that will
    // be read.
    if (::fstat(fd.get(), &st) != 0)
        return -1;
    // Reading by others is allowed, writing is not: 0644 passes, 0664 is refused.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        errno = EPERM;
        return -1;
    }
    // Read once, by this worker alone.
    ::unlink(bytes.constData());
    // The content stays readable through the descriptor after its name is gone. The caller now
    // owns it and must close it; on the earlier returns UniqueFd does.
    return fd.release();
}

WorkerOptions parseWorkerArguments(const QStringList& arguments) {
    WorkerOptions options;
    for (const QString& a : arguments) {
        // When an option with a value is repeated, the last one wins. "--job=/tmp/a.txt" loses its
        // 6-character prefix and leaves "/tmp/a.txt". A number that does not parse, as in
        // "--items=12x", becomes 0, the same as not given.
        if (a == QLatin1String(kWordAutoClose))
            options.autoClose = true;
        else if (a == QLatin1String(kWordPermanent))
            options.mode = DeletionMode::Permanent;
        else if (a == QLatin1String(kWordRestore))
            options.restore = true;
        else if (a == QLatin1String(kWordNoWindow))
            options.noWindow = true;
        else if (a == QLatin1String(kWordDryRun))
            options.dryRun = true;
        else if (a == QLatin1String(kWordNull))
            options.nullSeparated = true;
        else if (a == QLatin1String(kWordJson))
            options.json = true;
        else if (a.startsWith(QLatin1String(kJobFileOption)))
            options.jobFile = a.mid(int(sizeof kJobFileOption) - 1);
        else if (a.startsWith(QLatin1String(kJournalOption)))
            options.journal = a.mid(int(sizeof kJournalOption) - 1);
        else if (a.startsWith(QLatin1String(kItemsOption)))
            options.expectedItems = a.mid(int(sizeof kItemsOption) - 1).toULongLong();
        else if (a.startsWith(QLatin1String(kRefusedOption)))
            options.refusedTargets = a.mid(int(sizeof kRefusedOption) - 1).toULongLong();
    }
    return options;
}

// Writes only what differs from the defaults, so default options give an empty list and Trash mode
// has no word. A new option needs its branch both here and in parseWorkerArguments, or it is lost
// on the way to the worker.
QStringList workerArguments(const WorkerOptions& options) {
    QStringList words;
    if (options.autoClose)
        words << QLatin1String(kWordAutoClose);
    if (options.mode == DeletionMode::Permanent)
        words << QLatin1String(kWordPermanent);
    if (options.restore)
        words << QLatin1String(kWordRestore);
    if (options.noWindow)
        words << QLatin1String(kWordNoWindow);
    if (options.dryRun)
        words << QLatin1String(kWordDryRun);
    if (options.nullSeparated)
        words << QLatin1String(kWordNull);
    if (options.json)
        words << QLatin1String(kWordJson);
    if (options.expectedItems > 0)
        words << QLatin1String(kItemsOption) + QString::number(options.expectedItems);
    if (options.refusedTargets > 0)
        words << QLatin1String(kRefusedOption) + QString::number(options.refusedTargets);
    if (!options.jobFile.isEmpty())
        words << QLatin1String(kJobFileOption) + options.jobFile;
    if (!options.journal.isEmpty())
        words << QLatin1String(kJournalOption) + options.journal;
    return words;
}

bool hasDisplay() {
    // A variable that is set but empty counts as not set. Only the environment is looked at; no
    // connection to a display is tried.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    return false;
}

} // namespace sweepfold
