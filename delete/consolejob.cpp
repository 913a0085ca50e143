#include "consolejob.h"
#include "jobrunner.h"
#include "languageid.h"
#include "resultline.h"
#include "translator.h"
#include "workerstartup.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sweepfold {

namespace {

// Lines on standard output, in colour only where a person reads them: a log file or the systemd
// journal gets them plain.
class Console {
  public:
    Console() : m_colour(::isatty(STDOUT_FILENO) == 1) {}

    void line(const LogLine& l) {
        static const char* const kColours[] = {"\033[32m", "\033[31m", "\033[33m"};
        if (m_colour)
            std::fputs(kColours[int(l.color)], stdout);
        write(l.text);
        if (m_colour)
            std::fputs("\033[0m", stdout);
        std::fputc('\n', stdout);
    }
    void line(const QString& text) {
        write(text);
        std::fputc('\n', stdout);
    }
    // A path exactly as the file system spells it, whatever its bytes.
    void bytes(const std::string& path) {
        std::fwrite(path.data(), 1, path.size(), stdout);
        std::fputc('\n', stdout);
    }
    static void error(const QString& text) {
        const QByteArray bytes = text.toLocal8Bit();
        std::fprintf(stderr, "delete: %s\n", bytes.constData());
    }

  private:
    void write(const QString& text) {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    }
    bool m_colour;
};

struct Counts {
    quint64 files = 0;
    quint64 folders = 0;
    quint64 bytes = 0;
    void add(const struct stat& st) {
        if (S_ISDIR(st.st_mode)) {
            ++folders;
        } else {
            ++files;
            bytes += quint64(st.st_size);
        }
    }
    // form: a text with %1 files, %2 folders and %3 the total size.
    QString text(const QString& form) const {
        const QLocale locale;
        return form.arg(locale.toString(files), locale.toString(folders),
                        locale.formattedDataSize(qint64(bytes)));
    }
};

bool isFailure(const TargetOutcome& o) {
    return o.kind == OutcomeKind::Failed || o.kind == OutcomeKind::Refused ||
           o.kind == OutcomeKind::DeletedWithError;
}

} // namespace

bool runsWithoutWindow(const QStringList& arguments) {
    const WorkerOptions options = parseWorkerArguments(arguments);
    return options.noWindow || options.dryRun;
}

// The whole unattended run in order (start-up, job, summary, exit status), as its manual page tells
// it; each step is a call, the length is the list of them.
int runWithoutWindow(const QString& programFile, const QStringList& arguments) {
    WorkerStartup startup = startWorker(programFile, arguments);
    const WorkerOptions& options = startup.options;
    if (!startup.jobPending) {
        Console::error(QStringLiteral("no job is pending (give it with --job=FILE)"));
        return kExitNoJob;
    }
    translator().loadLanguage(QFileInfo(programFile).absolutePath(), startup.languageFile,
                              userDefaultUiLanguage());
    installQtTranslations(translator());
    JobReader reader;
    const QString jobFile =
        options.jobFile.isEmpty() ? rememberedJobPath(startup.settingsFolder) : options.jobFile;
    const bool readable = options.jobFile.isEmpty()
                              ? reader.open(jobFile)
                              : startup.handedJob.isValid() && reader.open(startup.handedJob.release());
    if (!readable) {
        Console::error(translate("The job file could not be read") + QStringLiteral(" - ") + jobFile +
                       QStringLiteral(": ") +
                       errorText(startup.handedJobError ? startup.handedJobError : errno));
        return kExitNoJob;
    }

    Console console;
    Counts target, all;
    const DeletionEngine::DryRun listener = [&](const std::string& path, const struct stat& st) {
        console.bytes(path);
        target.add(st);
        all.add(st);
    };
    JobRunner runner(options.dryRun ? &listener : nullptr);
    // Each target's line comes right after what it listed.
    runner.setBatchLines(1);
    qint64 targets = 0, done = 0, notFound = 0, failures = 0;
    QObject::connect(
        &runner, &JobRunner::batchReady, &runner,
        [&](const QList<WorkResult>& results) {
            for (const WorkResult& r : results) {
                ++targets;
                failures += isFailure(r.outcome);
                notFound += r.outcome.kind == OutcomeKind::NotFound;
                done += r.outcome.kind == OutcomeKind::Deleted;
                const LogLine line = resultLine(r.target, r.outcome);
                if (options.dryRun && r.outcome.kind == OutcomeKind::Deleted)
                    console.line(target.text(translate("Files: %1, folders: %2, total size: %3")) +
                                 QStringLiteral(" - ") + r.target.path);
                else
                    console.line(line);
                target = Counts();
            }
            runner.batchShown();
        },
        Qt::DirectConnection);
    QObject::connect(
        &runner, &JobRunner::journalUnavailable, &runner,
        [&] {
            console.line({LogColor::Yellow,
                          translate("This job cannot be restored: its journal could not be written")});
        },
        Qt::DirectConnection);
    platform::TrashJournal journal;
    runner.runJob(std::move(reader), options.mode, options.dryRun ? nullptr : &journal,
                  QFile::encodeName(trashJournalPath(startup.settingsFolder)).toStdString());
    const QLocale locale;
    if (options.dryRun) {
        console.line(all.text(translate("All targets: files: %1, folders: %2, total size: %3")));
        return kExitDone;
    }
    console.line(translate("Targets: %1, done: %2, not found: %3, failed: %4")
                     .arg(locale.toString(targets), locale.toString(done), locale.toString(notFound),
                          locale.toString(failures)));
    return failures > 0 ? kExitSomeFailed : kExitDone;
}

} // namespace sweepfold
