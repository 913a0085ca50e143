#include "unattended.h"
#include "appidentity.h"
#include "jsonrecord.h"
#include "languageid.h"
#include "listfiles.h"
#include "pathrecognition.h"
#include "settings.h"
#include "targetlist.h"
#include "textfile.h"
#include "translator.h"
#include "trashjournal.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace sweepfold {

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "purgedesk: %s\n", message.toLocal8Bit().constData());
    return kExitNoJob;
}

// Becomes the worker, with the words of options; returns only when it could not be started.
int execWorker(const QString& programFolder, const WorkerOptions& options) {
    const QByteArray worker = QFile::encodeName(programFolder + QStringLiteral("/delete"));
    std::vector<QByteArray> words{worker};
    for (const QString& word : workerArguments(options))
        words.push_back(QFile::encodeName(word));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(worker.constData(), argv.data());
    const int started = errno;
    return fail(QStringLiteral("%1: %2").arg(QFile::decodeName(worker), errorText(started)));
}

// Says each of what a file's reading noted, on standard error.
void note(const QString& file, const QString& what, const QStringList& lines) {
    for (const QString& line : lines)
        std::fprintf(stderr, "purgedesk: %s: %s %s\n", escapedText(file).toLocal8Bit().constData(),
                     what.toLocal8Bit().constData(), line.toLocal8Bit().constData());
}

} // namespace

// The checks of an unattended run in the order its exit statuses are documented: every way to end
// with 2 (or 4) comes before anything is handed to the worker.
int runUnattended(const CommandLine& line, const QString& programFile) {
    if (line.fileBytes.isEmpty())
        return fail(QStringLiteral("no file to run (purgedesk --help says more)"));
    const AppIdentity identity = ownAppIdentity();
    setAppIdentity(identity);
    const QString programFolder = QFileInfo(programFile).absolutePath();
    const QString settingsFolder = resolveSettingsFolder(programFolder, identity.company, identity.product);
    const SettingsIni ini(settingsFolder + QLatin1String(kSettingsFileName));
    translator().loadLanguage(programFolder, ini.read(setting::LanguageFile), userDefaultUiLanguage());

    // The file exactly as named, held for the whole run: a second run of the same file (two timers,
    // a timer and a hand) waits for nothing and ends at once, rather than running the job twice.
    const QString shown = escapedText(line.file);
    const int held = ::open(line.fileBytes.constData(), O_RDONLY); // kept open into the worker
    if (held < 0)
        return fail(QStringLiteral("Cannot open file \"%1\". %2").arg(shown, errorText(errno)));
    if (::flock(held, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(
            stderr, "purgedesk: %s\n",
            (translate("Another run of this file is under way; this one does nothing:") + u' ' + shown)
                .toLocal8Bit()
                .constData());
        return kExitAlreadyRunning;
    }
    const QString readable = QStringLiteral("/proc/self/fd/%1").arg(held);

    // Loaded as the window loads a file named on its command line.
    TargetListModel model;
    const QChar separator = localeListSeparator();
    const LoadedTargets loaded = isOperationFileName(line.file)
                                     ? readOperationFileInto(model, readable, separator)
                                     : readListFileInto(model, readable, separator, isCsvFileName(line.file));
    if (!loaded.read)
        return fail(fileReadError(line.file, loaded.why));
    note(line.file, translate("Left out, as it cannot be a target:"), loaded.refused);
    note(line.file, translate("The same path as an earlier target, left out:"), loaded.alreadyListed);
    note(line.file, translate("Not understood in [SETTINGS], and so ignored:"), loaded.unknownSettings);
    if (model.targets().isEmpty())
        return fail(QStringLiteral("%1 holds no target: nothing to do").arg(shown));

    // The options the window would use: the path rewrites only while settings are remembered.
    PathRewrites rewrites;
    if (ini.read(setting::Remember) == 1) {
        rewrites.environment = ini.read(setting::EnvironmentVariables) == 1;
        rewrites.network = ini.read(setting::NetworkDrives) == 1;
        rewrites.folders = processEnvironmentFolders();
    }
    // A job of its own, which no other run can take: two unattended runs at once never share one. The
    // window's remembered list and pending flag stay as they are.
    QString error;
    const QString jobFile = newHandedJobPath(settingsFolder, &error);
    if (jobFile.isEmpty())
        return fail(error);
    JobFileWriter job(jobFile);
    // A target that cannot be handed over is refused alone: the rest runs, and the run ends as failed.
    QStringList skipped;
    QString unusable;
    addJobTargets(job, model.targets(), rewrites, &unusable, &skipped);
    note(line.file, translate("This target cannot be handed to the worker:"), skipped);
    if (skipped.size() == model.targets().size()) {
        QFile::remove(jobFile);
        return fail(QStringLiteral("%1 holds no target: nothing to do").arg(shown));
    }
    if (error = job.commit(); !error.isEmpty())
        return fail(error);

    WorkerOptions options;
    options.noWindow = !line.dryRun;
    options.dryRun = line.dryRun;
    options.nullSeparated = line.nullSeparated;
    options.json = line.json;
    options.mode = line.mode.value_or(loaded.mode);
    options.jobFile = jobFile;
    options.refusedTargets = qulonglong(skipped.size());
    const int status = execWorker(programFolder, options);
    QFile::remove(jobFile);
    return status;
}

int restoreLastUnattended(const QString& programFile, bool json) {
    WorkerOptions options;
    options.noWindow = true;
    options.restore = true;
    options.json = json;
    return execWorker(QFileInfo(programFile).absolutePath(), options);
}

int listTrashJobsUnattended(const QString& programFile, bool json) {
    const AppIdentity identity = ownAppIdentity();
    const QString settingsFolder =
        resolveSettingsFolder(QFileInfo(programFile).absolutePath(), identity.company, identity.product);
    migrateLegacyTrashJournal(settingsFolder);
    const std::string folder = QFile::encodeName(trashJobFolder(settingsFolder)).toStdString();
    for (const platform::TrashJob& job : platform::listTrashJobs(folder, true)) {
        const QDateTime started = QDateTime::fromSecsSinceEpoch(job.started);
        if (json) {
            QList<QByteArray> targets;
            for (const std::string& t : job.targets)
                targets << QByteArray::fromStdString(t);
            const QByteArray line =
                JsonRecord("job")
                    .set("started", started.toOffsetFromUtc(started.offsetFromUtc()).toString(Qt::ISODate))
                    .set("items_left", qint64(job.left))
                    .setPaths("targets", targets)
                    .set("target_count", qint64(job.targetCount))
                    .set("running", job.running)
                    .set("stepped_aside", job.steppedAside)
                    .setPath("journal", QByteArrayView(job.path.data(), qsizetype(job.path.size())))
                    .line();
            std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
            continue;
        }
        // Tab-separated, so that scripts can take it apart: when, items left, first target.
        const QByteArray when = started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        // A job that stepped aside left items that could not come back (their paths taken again):
        // Restore Last passes it over.
        std::printf("%s\t%llu\t%s%s\n", when.constData(), static_cast<unsigned long long>(job.left),
                    job.firstTarget.c_str(),
                    job.running        ? "\t(running)"
                    : job.steppedAside ? "\t(stepped aside: could not come back)"
                                       : "");
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace sweepfold
