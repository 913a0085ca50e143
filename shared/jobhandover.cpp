#include "jobhandover.h"
#include "settings.h"
#include "uniquefd.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold {

namespace {

constexpr char kJobFileName[] = "delete.txt";
constexpr char kTrashJournalFileName[] = "trash-journal.txt";
constexpr char kHandedJobFolder[] = "jobs/";

constexpr char kWordAutoClose[] = "autoclose";
constexpr char kWordPermanent[] = "permanent";
constexpr char kWordRestore[] = "restore";
constexpr char kWordNoWindow[] = "--no-window";
constexpr char kWordDryRun[] = "--dry-run";
constexpr char kJobFileOption[] = "--job=";

} // namespace

QString rememberedJobPath(const QString& settingsFolder) {
    return settingsFolder + QLatin1String(kJobFileName);
}

QString trashJournalPath(const QString& settingsFolder) {
    return settingsFolder + QLatin1String(kTrashJournalFileName);
}

bool isJobPending(const SettingsIni& settings) {
    return settings.read(setting::Action) == QLatin1String(setting::kActionPending);
}

void markJobPending(SettingsIni& settings) {
    settings.write(setting::Action, QLatin1String(setting::kActionPending));
}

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
    if (::mkdir(folderBytes.constData(), 0700) != 0 && errno != EEXIST) {
        *error = unwritable.arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (::lstat(folderBytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        *error = unwritable.arg(folder, QString::fromLocal8Bit(std::strerror(EPERM)));
        return {};
    }
    static std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = folder + QStringLiteral("job-%1-%2.txt")
                                          .arg(::getpid())
                                          .arg(quint64(random()) << 32 | random(), 16, 16, QLatin1Char('0'));
        if (!QFileInfo::exists(path))
            return path;
    }
    *error = unwritable.arg(folder, QString::fromLocal8Bit(std::strerror(EEXIST)));
    return {};
}

int takeHandedJobFile(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    UniqueFd fd(::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.isValid())
        return -1;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        errno = EPERM;
        return -1;
    }
    // Read once, by this worker alone.
    ::unlink(bytes.constData());
    return fd.release();
}

WorkerOptions parseWorkerArguments(const QStringList& arguments) {
    WorkerOptions options;
    for (const QString& a : arguments) {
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
        else if (a.startsWith(QLatin1String(kJobFileOption)))
            options.jobFile = a.mid(int(sizeof kJobFileOption) - 1);
    }
    return options;
}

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
    if (!options.jobFile.isEmpty())
        words << QLatin1String(kJobFileOption) + options.jobFile;
    return words;
}

} // namespace sweepfold
