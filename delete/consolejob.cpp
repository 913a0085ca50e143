#include "consolejob.h"
#include "jobconfinement.h"
#include "jobsession.h"
#include "jsonrecord.h"
#include "languageid.h"
#include "resultline.h"
#include "spacetally.h"
#include "stopsignals.h"
#include "translator.h"
#include "workerstartup.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "textfile.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold {

namespace {

// Lines on standard output as they come, in colour only where a person reads them: a log file or
// the systemd journal gets them plain. A closed output (the reader of a pipe went away) stops the
// job at its next item, as a signal does, and says so on standard error.
class Console {
  public:
    Console()
        : m_colour(::isatty(STDOUT_FILENO) == 1), m_errorColour(::isatty(STDERR_FILENO) == 1),
          m_journal(isTheJournal(STDOUT_FILENO)) {}

    // A failure goes to standard error, the rest to standard output; where standard output is the
    // systemd journal, every line goes there with its priority instead (<3> error, <4> warning, <6>
    // information), so that journalctl -p err finds the failures.
    void line(const LogLine& l) {
        static const char* const kColours[] = {"\033[32m", "\033[31m", "\033[33m"};
        static const char* const kPriorities[] = {"<6>", "<3>", "<4>"};
        std::FILE* out = stdout;
        bool colour = m_colour;
        if (m_journal) {
            std::fputs(kPriorities[int(l.color)], stdout);
        } else if (l.color == LogColor::Red) {
            std::fflush(stdout);
            out = stderr;
            colour = m_errorColour;
        }
        if (colour)
            std::fputs(kColours[int(l.color)], out);
        // A name may hold control characters: never let one reach the terminal as a command.
        const QByteArray bytes = escapedText(l.text).toUtf8();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), out);
        if (colour)
            std::fputs("\033[0m", out);
        std::fputc('\n', out);
        flush();
    }
    void line(const QString& text) {
        if (m_journal)
            std::fputs("<6>", stdout);
        write(text);
        std::fputc('\n', stdout);
        flush();
    }
    // A path exactly as the file system spells it, whatever its bytes, ended by end (and followed by
    // note); flushed with the next line. On a terminal, where a person reads it, escaped as every
    // other line is: a name could otherwise set the title or split over two lines.
    void bytes(const std::string& path, char end, std::string_view note = {}) {
        if (m_colour && end == '\n') {
            const QByteArray shown = escapedBytes(QByteArrayView(path.data(), qsizetype(path.size())));
            std::fwrite(shown.constData(), 1, std::size_t(shown.size()), stdout);
        } else {
            std::fwrite(path.data(), 1, path.size(), stdout);
        }
        std::fwrite(note.data(), 1, note.size(), stdout);
        std::fputc(end, stdout);
        if (std::ferror(stdout))
            closed();
    }
    // A JSON record, alone on its line.
    void record(const JsonRecord& r) {
        const QByteArray line = r.line();
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
        flush();
    }
    static void error(const QString& text) {
        const QByteArray bytes = escapedText(text).toLocal8Bit();
        std::fprintf(stderr, "delete: %s\n", bytes.constData());
    }
    bool wasClosed() const { return m_closed; }

  private:
    void write(const QString& text) {
        const QByteArray bytes = escapedText(text).toUtf8();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    }
    void flush() {
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            closed();
    }
    void closed() {
        if (m_closed)
            return;
        m_closed = true;
        std::clearerr(stdout);
        platform::requestStop();
    }
    // Whether fd is the stream systemd connected to its journal ($JOURNAL_STREAM is "device:inode").
    static bool isTheJournal(int fd) {
        const QByteArray stream = qgetenv("JOURNAL_STREAM");
        struct stat st {};
        if (stream.isEmpty() || ::fstat(fd, &st) != 0)
            return false;
        return stream ==
               QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
    }
    bool m_colour;
    bool m_errorColour;
    bool m_journal;
    bool m_closed = false;
};

// A dry run's counts: what goes, and the space it frees.
struct Counts {
    SpaceTally space;
    QString text(DeletionMode mode, bool all) const { return dryRunText(space, mode, all); }
};

// The words of the JSON records for what became of a target or an item.
const char* outcomeWord(const TargetOutcome& o) {
    switch (o.kind) {
    case OutcomeKind::Deleted:
        return "done";
    case OutcomeKind::NotFound:
        return "not found";
    case OutcomeKind::Refused:
        return "refused";
    case OutcomeKind::DeletedWithError:
    case OutcomeKind::Failed:
        break;
    }
    return o.reason == Reason::Stopped ? "stopped" : "failed";
}

const char* restoreWord(platform::RestoreOutcome o) {
    switch (o) {
    case platform::RestoreOutcome::Restored:
        return "restored";
    case platform::RestoreOutcome::PathTaken:
        return "path taken";
    case platform::RestoreOutcome::NotInTrash:
        return "not in the Trash";
    case platform::RestoreOutcome::AtItsPlace:
        return "at its place";
    case platform::RestoreOutcome::Failed:
        return "failed";
    case platform::RestoreOutcome::Refused:
        return "refused";
    }
    return "failed";
}

const char* kindWord(mode_t mode) {
    return S_ISREG(mode) ? "file" : S_ISDIR(mode) ? "folder" : S_ISLNK(mode) ? "link" : "other";
}

// A target's record: what became of it, and why where it failed.
JsonRecord targetRecord(qint64 index, const WorkResult& r, bool dryRun, std::uint64_t freed) {
    JsonRecord record("target");
    record.set("index", index)
        .setPath("path", QFile::encodeName(r.target.path))
        .set("mask", r.target.mask)
        .set("outcome", QString::fromLatin1(outcomeWord(r.outcome)))
        .set("items", qint64(r.outcome.removed));
    if (dryRun)
        record.set("bytes_freed", qint64(freed));
    if (r.outcome.kind != OutcomeKind::Deleted && r.outcome.kind != OutcomeKind::NotFound) {
        record.set("reason", reasonText(r.outcome.reason, r.outcome.error, r.outcome.maskError));
        if (r.outcome.error != 0)
            record.set("errno", qint64(r.outcome.error));
        QList<QByteArray> left;
        for (const walk::Failure& f : r.outcome.leftItems)
            left << QByteArray::fromStdString(f.path);
        record.setPaths("items_left", left);
    }
    return record;
}

// What a restore says of an item: nothing when it came back.
bool cameBack(const WorkResult& r) {
    return r.restored && r.restored->outcome == platform::RestoreOutcome::Restored;
}

} // namespace

bool runsWithoutWindow(const QStringList& arguments) {
    const WorkerOptions options = parseWorkerArguments(arguments);
    return options.noWindow || options.dryRun;
}

// The whole unattended run in order (start-up, job or restore, summary, exit status), as its manual
// page tells it; each step is a call, the length is the list of them.
int runWithoutWindow(const QString& programFile, const QStringList& arguments) {
    platform::installStopSignals();
    WorkerStartup startup = startWorker(programFile, arguments);
    const WorkerOptions& options = startup.options;
    if (!startup.jobPending) {
        Console::error(QStringLiteral("no job is pending (give it with --job=FILE)"));
        return kExitNoJob;
    }
    translator().loadLanguage(QFileInfo(programFile).absolutePath(), startup.languageFile,
                              userDefaultUiLanguage());
    installQtTranslations(translator());

    Console console;
    // With --null, standard output holds the paths alone, each ended by NUL; every other line goes to
    // standard error.
    const bool nullSeparated = options.dryRun && options.nullSeparated;
    // With --json, standard output holds records alone; the text lines are not written.
    const bool json = options.json;
    const auto say = [&](const LogLine& line) {
        if (json)
            return;
        if (nullSeparated)
            Console::error(line.text);
        else
            console.line(line);
    };
    Counts target, all;
    qint64 index = 0; // of the target under way
    const QString unreadable = translate("its contents could not be read: they go with it");
    const DeletionEngine::DryRun listener = [&](const std::string& path, const struct stat& st,
                                                walk::Note note) {
        const std::uint64_t freed = target.space.add(st);
        all.space.add(st);
        if (json) {
            console.record(JsonRecord("entry")
                               .setPath("path", QByteArrayView(path.data(), qsizetype(path.size())))
                               .set("kind", QString::fromLatin1(kindWord(st.st_mode)))
                               .set("bytes_freed", qint64(freed))
                               .set("target", index));
            return;
        }
        if (note == walk::Note::Unreadable && nullSeparated)
            Console::error(QFile::decodeName(QByteArray::fromStdString(path)) + QStringLiteral(": ") +
                           unreadable);
        if (note == walk::Note::Unreadable && !nullSeparated)
            console.bytes(path, '\n', "\t(" + unreadable.toStdString() + ")");
        else
            console.bytes(path, nullSeparated ? '\0' : '\n');
    };
    JobSession session(startup);
    session.setConfined(true);
    // Nobody is there to be told in time that a Trash job could not be given back: it does not start.
    session.setJournalRequired(true);
    if (options.dryRun && !options.restore) {
        session.setDryRun(&listener);
        // Each target's line comes right after what it listed.
        session.setBatchLines(1);
    }
    if (!session.open()) {
        Console::error(session.openError());
        return session.openFailureStatus();
    }
    // How the job was confined is said only when asked for: the lines of a run without a window are
    // read by scripts.
    if (showConfinementRules()) {
        QObject::connect(
            &session, &JobSession::confinementSet, &session,
            [&](bool on, const QString& line, const QStringList& rules) {
                say({on ? LogColor::Lime : LogColor::Yellow, line});
                for (const QString& rule : rules)
                    say({LogColor::Lime, rule});
            },
            Qt::DirectConnection);
    }
    qint64 total = 0;
    QObject::connect(
        &session, &JobSession::started, &session,
        [&](qint64 n) {
            total = n;
            // The first line says what the job does, before anything is done.
            if (session.isRestore())
                return;
            const QString count = QLocale().toString(n);
            const bool trash = options.mode == DeletionMode::Trash;
            QString what = withCounts(trash ? translate("Moving %1 targets to the Trash.").arg(count)
                                            : translate("Deleting %1 targets permanently.").arg(count));
            if (options.dryRun)
                what = translate("Dry run, nothing is removed:") + u' ' + what;
            say({LogColor::Lime, what});
        },
        Qt::DirectConnection);
    QObject::connect(
        &session, &JobSession::batchReady, &session,
        [&](const QList<WorkResult>& results) {
            for (const WorkResult& r : results) {
                if (json) {
                    if (r.restored && r.restored->outcome != platform::RestoreOutcome::AtItsPlace) {
                        JsonRecord item("item");
                        item.setPath("path", QByteArrayView(r.itemPath.data(), qsizetype(r.itemPath.size())))
                            .set("outcome", QString::fromLatin1(restoreWord(r.restored->outcome)));
                        if (!cameBack(r) && r.restored->error != 0)
                            item.set("errno", qint64(r.restored->error));
                        console.record(item);
                    } else if (!r.restored) {
                        console.record(targetRecord(index, r, options.dryRun, target.space.freed()));
                    }
                    ++index;
                    target = Counts();
                    continue;
                }
                if (r.restored) {
                    // A restore names only the items that could not come back.
                    if (!cameBack(r))
                        console.line(
                            restoreLine(QFile::encodeName(r.target.path).toStdString(), *r.restored));
                } else if (options.dryRun && r.outcome.kind == OutcomeKind::Deleted) {
                    say({LogColor::Lime,
                         target.text(options.mode, false) + QStringLiteral(" - ") + r.target.path});
                } else {
                    say(resultLine(r.target, r.outcome));
                    // Everything that stays, each with why.
                    for (const LogLine& left : leftLines(r.outcome))
                        say(left);
                }
                target = Counts();
            }
            session.batchShown();
        },
        Qt::DirectConnection);
    QObject::connect(
        &session, &JobSession::settingsWriteFailed, &session, [](const QString& m) { Console::error(m); },
        Qt::DirectConnection);
    JobSession::End end = JobSession::End::Completed;
    QObject::connect(
        &session, &JobSession::finished, &session, [&](JobSession::End e) { end = e; }, Qt::DirectConnection);
    session.start();
    session.wait();

    const JobSession::Counts& counts = session.counts();
    const QLocale locale;
    if (json) {
        const int status = session.exitStatus(end);
        JsonRecord summary("summary");
        if (session.isRestore()) {
            summary.set("items", qint64(counts.targets))
                .set("restored", qint64(counts.done))
                .set("not_restored", qint64(counts.failed + counts.notFound));
        } else if (options.dryRun) {
            summary.set("targets", qint64(counts.targets))
                .set("files", qint64(all.space.files()))
                .set("folders", qint64(all.space.folders()))
                .set("bytes_freed", qint64(all.space.freed()))
                .set("apparent_bytes", qint64(all.space.apparent()));
        } else {
            const qint64 refused = qint64(options.refusedTargets);
            summary.set("targets", qint64(counts.targets) + refused)
                .set("done", qint64(counts.done))
                .set("not_found", qint64(counts.notFound))
                .set("failed", qint64(counts.failed) + refused)
                .set("items", qint64(counts.items));
        }
        if (end == JobSession::End::Stopped || end == JobSession::End::JournalFailed)
            summary.set("stopped_after", qint64(counts.targets - counts.stoppedInside));
        if (end == JobSession::End::JournalFailed)
            summary.set("errno", qint64(session.journalFailure()));
        if (end == JobSession::End::NothingToRestore)
            summary.set("nothing_to_restore", true);
        console.record(summary.set("exit_status", qint64(status)));
        return status;
    }
    if (end == JobSession::End::Unreadable) {
        Console::error(session.openError());
    } else if (session.isRestore()) {
        if (end == JobSession::End::NothingToRestore)
            console.line({LogColor::Yellow, translate("Nothing to restore")});
        else
            console.line(translate("Items: %1, restored: %2, could not be restored: %3")
                             .arg(locale.toString(counts.targets), locale.toString(counts.done),
                                  locale.toString(counts.failed + counts.notFound)));
    } else if (options.dryRun) {
        say({LogColor::Lime, all.text(options.mode, true)});
    } else {
        const qint64 refused = qint64(options.refusedTargets);
        console.line(translate("Targets: %1, done: %2, not found: %3, failed: %4, items removed: %5")
                         .arg(locale.toString(counts.targets + refused), locale.toString(counts.done),
                              locale.toString(counts.notFound), locale.toString(counts.failed + refused),
                              locale.toString(qulonglong(counts.items))));
    }
    // The last line says where a stopped run stopped, and why when it was the journal.
    if (end == JobSession::End::JournalFailed) {
        const int error = session.journalFailure();
        console.line(
            {LogColor::Red,
             withCounts(
                 translate("The job was stopped after %1 of %2 targets: its journal could not be written: %3")
                     .arg(locale.toString(counts.targets - counts.stoppedInside), locale.toString(total),
                          errorText(error != 0 ? error : EIO)))});
    }
    if (end == JobSession::End::Stopped) {
        const QString stopped = stoppedAfterText(counts.targets - counts.stoppedInside, total);
        console.line({LogColor::Red, stopped});
        if (console.wasClosed())
            Console::error(QStringLiteral("standard output was closed: ") + stopped);
    }
    return session.exitStatus(end);
}

} // namespace sweepfold
