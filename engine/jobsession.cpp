#include "jobsession.h"
#include "jobconfinement.h"
#include "resultline.h"
#include "runtimefolder.h"
#include "settings.h"
#include "stopsignals.h"
#include "testhooks.h"
#include "textfile.h"
#include "translator.h"
#include "uniquefd.h"
#include "workerstartup.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/resource.h>
#include <system_error>
#include <utility>

namespace sweepfold {

namespace {

// Work per batch: long enough that a batch costs the window little, short enough that the log and the
// progress move smoothly; and never so many lines that showing them would keep the window busy.
constexpr qint64 kBatchMs = 50;
// How often the lines of files deleted together are passed on while they go.
constexpr std::chrono::milliseconds kCollectEvery{10};
// Targets in a run at most: a few milliseconds of work on a disk. (Runs of 8,192 with sixteen helpers
// on tmpfs kept the window waiting 40 ms for the processor instead of about 15.)
constexpr std::size_t kRunLength = 1024;
// A Trash job's count beside it begins this far into the job.
constexpr int kCountBesideAfterMs = 1000;

// The paths of the targets that go together, to keep out one that lies inside another or is the same.
// Hashed, and the folders above a path looked at once for a row of targets in one folder: compared in a
// sorted set for every folder above each target, they took 6 % of a long list's time on tmpfs.
class TargetPaths {
  public:
    void add(const QString& path) {
        const QString p = trimmed(path);
        m_paths.insert(p);
        const QStringView parent = parentOf(p);
        if (parent == m_lastParent)
            return;
        m_lastParent = parent.toString();
        for (qsizetype slash = p.indexOf(u'/', 1); slash > 0; slash = p.indexOf(u'/', slash + 1))
            m_holders.insert(p.left(slash));
    }
    bool overlaps(const QString& path) const {
        const QString p = trimmed(path);
        if (m_paths.contains(p) || m_holders.contains(p))
            return true;
        // The folders above a path of the last one's folder were looked at when that one came, and the
        // only path added since is that one, which lies beside this path.
        if (!m_lastParent.isNull() && parentOf(p) == m_lastParent)
            return false;
        for (qsizetype slash = p.indexOf(u'/', 1); slash > 0; slash = p.indexOf(u'/', slash + 1))
            if (m_paths.contains(p.left(slash)))
                return true;
        return false;
    }

  private:
    static QString trimmed(QString path) {
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        return path;
    }
    static QStringView parentOf(const QString& path) {
        return QStringView(path).left(std::max<qsizetype>(path.lastIndexOf(u'/'), 0));
    }
    QSet<QString> m_paths;
    QSet<QString> m_holders; // every folder above a path of the run
    QString m_lastParent;    // the folder of the last path added
};

// The processor time this process has used, in seconds.
double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Helpers for the next run of files, from what the last run of `helpers` kept busy. Where removals
// wait on the device (a disk that discards freed blocks) more helpers keep more of them in flight;
// where the processors are kept busy (a file system in memory, empty files), more helpers only take
// turns at the folder's lock: 200,000 empty files on ext4 took 2.1-2.4 s with sixteen, 1.6-1.9 with
// two, against xargs rm's 2.2.
unsigned helpersAfter(unsigned helpers, double processorSeconds, double seconds) {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    if (seconds < 0.002)
        return helpers;
    const double busy = processorSeconds / (processors * seconds);
    if (busy >= 0.75)
        return std::max(processors, helpers / 2);
    // Between the two, as many as now: a run that waited on the journal once should not double them.
    return busy < 0.5 ? std::min(removalThreads(), helpers * 2) : helpers;
}

bool isFailure(const TargetOutcome& o) {
    return o.kind == OutcomeKind::Failed || o.kind == OutcomeKind::Refused ||
           o.kind == OutcomeKind::DeletedWithError;
}

std::string bytesOf(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

JobSession::JobSession(WorkerStartup& startup, QObject* parent)
    : QObject(parent), m_startup(startup), m_restore(startup.options.restore) {
    qRegisterMetaType<QList<WorkResult>>();
    qRegisterMetaType<JobSession::End>();
}

JobSession::~JobSession() {
    m_cancel = true;
    // A run waiting for its last batch to be shown is let go.
    for (int i = 0; i < 8; ++i)
        m_ahead.release();
    join();
    if (m_restoreFd >= 0)
        ::close(m_restoreFd);
}

void JobSession::join() {
    if (m_thread.joinable())
        m_thread.join();
}

void JobSession::setDryRun(const DeletionEngine::DryRun* listener) {
    m_dryRun = listener;
}

bool JobSession::open() {
    m_opened = m_restore ? openRestore() : openJob();
    return m_opened;
}

bool JobSession::openJob() {
    const QString jobFile = m_startup.options.jobFile;
    bool readable;
    int error = 0;
    if (!m_jobBytes.isNull()) {
        m_reader = JobReader(QByteArrayView(m_jobBytes));
        return true;
    }
    if (!jobFile.isEmpty()) {
        // A job handed over that cannot be read is said so: it was meant to run.
        readable = m_startup.handedJob.isValid() && m_reader.open(m_startup.handedJob.release());
        error = m_startup.handedJobError ? m_startup.handedJobError : errno;
    } else {
        // Read once, when the job begins: a later DELETE ALL that rewrites the file changes nothing.
        readable = m_reader.open(rememberedJobPath(m_startup.settingsFolder));
        error = errno;
    }
    if (!readable) {
        const QString path = jobFile.isEmpty() ? rememberedJobPath(m_startup.settingsFolder) : jobFile;
        m_openError = translate("The job file could not be read") + QStringLiteral(" - ") + path +
                      QStringLiteral(": ") + errorText(error);
        return false;
    }
    return !journalRequiredButMissing();
}

// A Trash job (not a dry run) with targets starts its journal now, so that a run that must be able to
// give its job back learns before any move that it could not.
bool JobSession::journalRequiredButMissing() {
    if (m_startup.options.mode != DeletionMode::Trash || m_dryRun || m_reader.count() == 0)
        return false;
    const QString folder = trashJobFolder(m_startup.settingsFolder);
    platform::pruneTrashJobs(bytesOf(folder));
    const std::string path = platform::newTrashJobPath(bytesOf(folder));
    if (path.empty() || !m_journal.start(path))
        m_journalError = path.empty() ? errno : m_journal.error();
    if (m_journalError == 0 || !m_journalRequired)
        return false;
    m_openError = translate("The Trash job did not start: its journal could not be written, so it could "
                            "not be restored.") +
                  QStringLiteral(" ") + folder + QStringLiteral(": ") + errorText(m_journalError);
    return true;
}

bool JobSession::openRestore() {
    const std::string folder = bytesOf(trashJobFolder(m_startup.settingsFolder));
    const QString asked = m_startup.options.journal;
    if (!asked.isEmpty()) {
        // Only a journal of this user's own history: a path on the command line may name anything.
        if (!platform::isTrashJobPath(folder, bytesOf(asked))) {
            m_openError = translate("This is no Trash job of this user's:") + QStringLiteral(" ") + asked;
            return false;
        }
        m_restorePath = bytesOf(asked);
    } else {
        // The newest job with anything left in the Trash; one with nothing left leaves the history.
        // A newer job still running is never passed over for an older one: the user means that one.
        for (const platform::TrashJob& job : platform::trashJobsByName(folder)) {
            if (job.running) {
                platform::TrashJournalReader running(job.path);
                const std::vector<std::string>& targets = running.targets();
                m_openError = translate("A Trash job is still running (started at %1, first target %2)")
                                  .arg(QLocale().toString(QDateTime::fromSecsSinceEpoch(job.started),
                                                          QLocale::ShortFormat),
                                       targets.empty() ? QStringLiteral("-")
                                                       : escapedText(QFile::decodeName(
                                                             QByteArray::fromStdString(targets.front()))));
                m_openBusy = true;
                return false;
            }
            if (platform::hasSteppedAside(job.path))
                continue;
            if (platform::hasRestorableItems(job.path)) {
                m_restorePath = job.path;
                break;
            }
            ::unlink(job.path.c_str());
        }
        if (m_restorePath.empty())
            return true; // nothing to give back: the run says so and ends
    }
    m_restoreFd = platform::takeJournalForRestore(m_restorePath);
    if (m_restoreFd < 0) {
        const int error = errno;
        const QString path = QFile::decodeName(QByteArray::fromStdString(m_restorePath));
        m_openError = error == EWOULDBLOCK
                          ? translate("This Trash job is still running, or being restored:") +
                                QStringLiteral(" ") + path
                          : path + QStringLiteral(": ") + errorText(error);
        return false;
    }
    return true;
}

bool JobSession::runBeside(const std::function<void()>& work, bool orHere) {
    try {
        m_thread = std::thread(work);
    } catch (const std::system_error&) {
        // The system gives this user no more threads: the run happens here, and whoever started it
        // waits for it, as it would for a target that takes long.
        if (!orHere)
            return false;
        work();
    }
    return true;
}

bool JobSession::start(bool orHere) {
    join();
    m_cancel = false;
    m_interrupt = false;
    m_counts = Counts();
    if (!m_opened)
        return runBeside([this] { finish(End::Unreadable); }, orHere);
    if (m_restore) {
        const int fd = m_restoreFd;
        if (!runBeside([this, fd, path = m_restorePath] { runRestore(fd, path); }, orHere))
            return false;
        m_restoreFd = -1;
        return true;
    }
    return runBeside([this] { runJob(); }, orHere);
}

bool JobSession::restoreOwnJob() {
    if (!canRestoreOwnJob())
        return false;
    join();
    m_cancel = false;
    m_interrupt = false;
    m_counts = Counts();
    m_restore = true;
    const int fd = ownJournalForRestore();
    runBeside([this, fd, path = m_journal.path()] { runRestore(fd, path); }, true);
    return true;
}

int JobSession::ownJournalForRestore() {
    // The job's own journal, by the descriptor it was written through (which keeps the lock it takes):
    // no later job's can be taken, and no other restore may hold it meanwhile.
    int fd = m_journal.reopen();
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

bool JobSession::restoreBeside() {
    if (!m_restore || m_pathsTaken == 0 || m_lastRestorePath.empty())
        return false;
    join();
    const int fd = m_lastRestorePath == m_journal.path() ? ownJournalForRestore()
                                                         : platform::takeJournalForRestore(m_lastRestorePath);
    if (fd < 0)
        return false;
    m_cancel = false;
    m_interrupt = false;
    m_counts = Counts();
    m_beside = true;
    runBeside([this, fd, path = m_lastRestorePath] { runRestore(fd, path); }, true);
    return true;
}

int JobSession::journalErrorNow() const {
    // The journal's own error where it kept one, else the sync that failed just now.
    return m_journal.error() != 0 ? m_journal.error() : errno;
}

bool JobSession::beforeTarget(qint64 index) {
    if (m_cancel.load() || m_interrupt.load() || platform::stopRequested().load())
        return false;
    if (m_beforeTarget)
        m_beforeTarget(index);
    return true;
}

void JobSession::send(QList<WorkResult>& batch) {
    if (batch.isEmpty())
        return;
    m_ahead.acquire();
    emit batchReady(batch);
    batch.clear();
}

void JobSession::finish(End end) {
    if (end == End::Completed && !m_restore && m_counts.targets > 0 && !m_dryRun) {
        // A worker started by hand runs delete.txt only while Action says it is pending.
        try {
            markJobCompleted(*m_startup.settings);
        } catch (const SettingsWriteError& e) {
            emit settingsWriteFailed(e.message());
        }
    }
    emit finished(end);
}

void JobSession::runJob() {
    const qint64 total = m_reader.count();
    const bool trashJob = m_startup.options.mode == DeletionMode::Trash && !m_dryRun && total > 0;
    if (trashJob && !m_journal.isOpen() && m_journalError == 0)
        journalRequiredButMissing();
    if (trashJob && !m_journal.isOpen())
        emit journalUnavailable(m_journalError);
    m_trash.setJournal(m_journal.isOpen() ? &m_journal : nullptr);
    if (!m_engine) {
        m_engine = std::make_unique<DeletionEngine>(m_trash, m_dryRun);
        m_engine->setStops(&platform::stopRequested(), &m_interrupt);
        m_engine->setReportKindsOnly(m_kindsOnly);
        if (!m_dryRun)
            m_engine->setProgress(&m_progress);
        m_engine->setKeptFolders(keptFoldersOf(m_startup.settingsFolder));
    }
    if (m_confined && !m_dryRun && total > 0)
        confine(rulesForJob(m_reader, m_startup.options.mode, *m_engine, m_trash),
                m_startup.options.mode == DeletionMode::Trash);
    const bool measure = m_measureSpace && !m_dryRun;
    m_engine->setMeasureSpace(measure);
    // Started after the kernel's rules are set, which it keeps: it changes nothing anyway.
    std::thread counter;
    m_countDone = false;
    if (trashJob && m_countBeside) {
        try {
            counter = std::thread([this, job = m_reader.bytes()] { countBeside(job); });
        } catch (const std::system_error&) {
            // No thread to spare: the job goes on without its share.
        }
    }
    const std::uint64_t freedBefore = m_engine->freedBytes();
    emit started(total);
    QList<WorkResult> batch;
    QElapsedTimer clock;
    clock.start();
    End end = End::Completed;
    const auto stoppedOrCancelled = [] {
        return platform::stopRequested().load() ? End::Stopped : End::Cancelled;
    };
    qsizetype sinceCheck = 0; // targets since the last look at the disk
    // What became of a target, in the job's order; false when the job ends with it.
    const auto record = [&](Target&& target, TargetOutcome&& outcome) {
        testhooks::reached("after-target");
        ++m_counts.targets;
        m_counts.failed += isFailure(outcome);
        m_counts.notFound += outcome.kind == OutcomeKind::NotFound;
        m_counts.done += outcome.kind == OutcomeKind::Deleted;
        m_counts.items += outcome.removed;
        m_counts.folders += outcome.removedFolders;
        const bool journalFailed = outcome.reason == Reason::JournalFailed;
        const bool stopped = outcome.reason == Reason::Stopped;
        m_counts.stoppedInside += stopped || journalFailed; // not done
        batch.append(WorkResult{std::move(target), std::move(outcome), std::nullopt, {}});
        if (journalFailed || stopped) {
            if (journalFailed)
                m_journalFailure = batch.back().outcome.error;
            end = journalFailed ? End::JournalFailed : stoppedOrCancelled();
            return false;
        }
        if (clock.elapsed() >= kBatchMs || ++sinceCheck >= m_batchLines) {
            // What moved is on disk, with its journal line, before anybody is told; its info file too,
            // so that the Trash lists what was reported, however soon the power is cut.
            if (!m_trash.makeDurable()) {
                m_journalFailure = journalErrorNow();
                end = End::JournalFailed;
                return false;
            }
            if (m_trash.allOnDisk())
                send(batch);
            clock.restart();
            sinceCheck = 0;
        }
        return true;
    };
    // Files deleted for good go several at a time (each waits on the disk alone otherwise); anything
    // else, one target after another on this thread.
    const bool together = m_startup.options.mode == DeletionMode::Permanent && !m_dryRun;
    const auto canGoTogether = [together](const JobEntry& e) { return together && e.target.mask.isEmpty(); };
    JobEntry entry;
    bool entryRead = false; // entry holds a target read and not yet taken
    qint64 readCount = 0;
    const auto read = [&] {
        if (!m_reader.next(entry))
            return false;
        // The test copy of the worker can make a target of a path the job never named, as a walk gone
        // wrong would reach it: the kernel's rules are to refuse it.
        if (const char* stray = testhooks::strayTargetAt(readCount))
            entry.target = Target{QFile::decodeName(stray), QString()};
        ++readCount;
        return true;
    };
    // The run of targets that go together which begins with entry.
    const auto takeRun = [&](std::vector<JobEntry>& run) {
        TargetPaths paths;
        paths.add(entry.target.path);
        run.push_back(std::move(entry));
        entryRead = false;
        while (run.size() < kRunLength && read()) {
            // A target inside another of the run, or named twice, waits for the next run: each line
            // says what one target after another would say.
            if (!canGoTogether(entry) || paths.overlaps(entry.target.path)) {
                entryRead = true;
                return;
            }
            paths.add(entry.target.path);
            run.push_back(std::move(entry));
        }
    };
    // The next run is read while the one before it goes, so that the helpers never wait for it.
    std::vector<JobEntry> next;
    const auto readAhead = [&] {
        if (next.empty() && (entryRead || (entryRead = read())) && canGoTogether(entry))
            takeRun(next);
    };
    for (qint64 index = 0;;) {
        std::vector<JobEntry> run = std::exchange(next, {});
        if (run.empty()) {
            if (!entryRead && !(entryRead = read()))
                break;
            if (canGoTogether(entry))
                takeRun(run);
        }
        if (!run.empty()) {
            const qsizetype started = removeTogether(run, index, record, readAhead);
            index += started;
            if (end != End::Completed)
                break;
            if (started < qsizetype(run.size())) {
                end = stoppedOrCancelled();
                break;
            }
            continue;
        }
        entryRead = false;
        if (!beforeTarget(index)) {
            end = stoppedOrCancelled();
            break;
        }
        if (m_journal.isOpen())
            m_journal.noteTarget(bytesOf(entry.target.path));
        TargetOutcome outcome = m_engine->process(entry, m_startup.options.mode);
        ++index;
        if (!record(std::move(entry.target), std::move(outcome)))
            break;
    }
    m_countDone = true;
    if (counter.joinable())
        counter.join();
    if (!m_trash.makeDurable(true) && end == End::Completed) {
        m_journalFailure = journalErrorNow();
        end = End::JournalFailed;
    }
    send(batch);
    if (measure && m_startup.options.mode == DeletionMode::Permanent)
        m_counts.freed = m_engine->freedBytes() - freedBefore;
    else if (measure)
        m_counts.movedBytes = m_engine->freedBytes() - freedBefore;
    m_trash.setJournal(nullptr);
    m_journal.finish();
    finish(end);
}

qsizetype JobSession::removeTogether(std::vector<JobEntry>& run, qint64 firstIndex,
                                     const std::function<bool(Target&&, TargetOutcome&&)>& record,
                                     const std::function<void()>& meanwhile) {
    // Made here, after the kernel's rules are set: a thread keeps the rules of the thread that made
    // it. Each engine keeps the folder of its last target open, as the job's own does.
    const unsigned helpers = std::min<unsigned>(m_helpers, unsigned(run.size()));
    const double processorBefore = processorSeconds();
    QElapsedTimer clock;
    clock.start();
    while (m_crew.size() < helpers) {
        auto engine = std::make_unique<DeletionEngine>(m_trash);
        engine->setStops(&platform::stopRequested(), &m_interrupt);
        engine->setProgress(&m_progress);
        engine->setKeptFolders(m_engine->keptFolders());
        engine->setMeasureSpace(m_engine->measuresSpace());
        engine->shareSpace(*m_engine);
        m_crew.push_back(std::move(engine));
    }
    const std::size_t n = run.size();
    std::vector<TargetOutcome> outcomes(n);
    // A target starts only while no cancel or stop is asked for, in the job's order and under one lock,
    // so the targets that started are always the first ones of the run: a cancel leaves every later
    // target untouched, as it does between targets one at a time.
    std::mutex admission;
    std::size_t admitted = 0;
    bool admissionClosed = false;
    // What has ended, for the lines; started: how many targets started, once no more will. Only the
    // last target to end wakes this thread, which looks in between: a wake for every target kept both
    // cores switching threads.
    std::mutex ending;
    std::condition_variable over;
    std::vector<char> done(n, 0);
    std::size_t finished = 0;
    std::size_t started = n;
    const auto work = [&](DeletionEngine& engine) {
        for (;;) {
            std::size_t i;
            {
                std::lock_guard lock(admission);
                if (admissionClosed || admitted == n)
                    return;
                if (!beforeTarget(firstIndex + qint64(admitted))) {
                    admissionClosed = true;
                    bool last;
                    {
                        std::lock_guard endLock(ending);
                        started = admitted;
                        last = finished == started;
                    }
                    if (last)
                        over.notify_one();
                    return;
                }
                i = admitted++;
            }
            outcomes[i] = engine.process(run[i], DeletionMode::Permanent);
            bool last;
            {
                std::lock_guard lock(ending);
                done[i] = 1;
                last = ++finished == started;
            }
            if (last)
                over.notify_one();
        }
    };
    std::vector<std::thread> threads = walk::startThreads(helpers, [&](unsigned t) { work(*m_crew[t]); });
    // Not one: this thread deletes them, one after another.
    if (threads.empty())
        work(*m_engine);
    meanwhile();
    // The lines go out in the job's order, a few times a batch's time while the run goes on, as the
    // batches of one target at a time would.
    std::size_t i = 0;
    for (bool ended = false; !ended;) {
        std::size_t ready = i;
        {
            std::unique_lock lock(ending);
            ended = over.wait_for(lock, kCollectEvery, [&] { return finished == started; });
            while (ready < n && done[ready])
                ++ready;
        }
        // Past a target that ends the job, the ones that had started still say what became of them.
        for (; i < ready; ++i)
            record(std::move(run[i].target), std::move(outcomes[i]));
    }
    for (std::thread& t : threads)
        t.join();
    if (helpers == m_helpers)
        m_helpers =
            helpersAfter(m_helpers, processorSeconds() - processorBefore, double(clock.nsecsElapsed()) / 1e9);
    return qsizetype(i);
}

void JobSession::countBeside(QByteArrayView job) {
    // Only a job that lasts needs a share and a time left (shown from its fourth second on): a short
    // one ends before the count would begin, and is not slowed by it.
    for (int waited = 0; waited < kCountBesideAfterMs / 10; ++waited) {
        if (m_countDone || m_interrupt)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    JobReader reader(job);
    // A Trash of its own: it only answers whether a trash could take an item, and moves nothing.
    platform::Trash trash;
    std::uint64_t found = 0;
    const DeletionEngine::DryRun count = [&found](const std::string&, const struct stat&, walk::Note) {
        ++found;
    };
    DeletionEngine engine(trash, &count);
    engine.setReportKindsOnly(true);
    engine.setEstimateOnly(true);
    engine.setKeptFolders(m_engine->keptFolders());
    engine.setStops(&m_countDone, &m_interrupt);
    // What the job moved before the count began is no longer there to be counted. (What it moves
    // while the count is still behind it is missed too, and what the count finds but the job then
    // cannot move is counted: the share is an estimate, and the count soon passes a job that moves
    // one item at a time.)
    const std::uint64_t movedBefore = m_progress.items();
    JobEntry entry;
    while (!m_countDone && !m_interrupt && reader.next(entry))
        engine.process(entry, DeletionMode::Trash);
    if (!m_countDone && !m_interrupt)
        m_progress.setExpected(found + movedBefore);
}

void JobSession::confine(platform::LandlockRules rules, bool moves) {
    if (testhooks::leaveUnconfined())
        return;
    allowOwnFolders(rules, m_startup.settingsFolder, platform::runtimeFolder());
    const Confinement c = confineThisThread(rules, moves);
    emit confinementSet(c.on, c.text(), c.ruleLines);
}

void JobSession::runRestore(int journalFd, std::string journalPath) {
    if (journalFd < 0) {
        emit started(0);
        finish(End::NothingToRestore);
        return;
    }
    // Kept for the mark that the job steps aside, once the reader has the descriptor.
    const UniqueFd journal(::fcntl(journalFd, F_DUPFD_CLOEXEC, 0));
    platform::TrashJournalReader reader(journalFd);
    const qint64 total = qint64(reader.count());
    if (m_confined && total > 0)
        confine(rulesForRestore(reader), true);
    emit started(total);
    platform::TrashRestorer restorer;
    restorer.setBesideWhenTaken(m_beside);
    m_lastRestorePath = journalPath;
    m_pathsTaken = 0;
    QList<WorkResult> batch;
    QElapsedTimer clock;
    clock.start();
    End end = total == 0 ? End::NothingToRestore : End::Completed;
    platform::TrashedItem item;
    for (qint64 index = 0; reader.previous(item); ++index) {
        if (!beforeTarget(index)) {
            end = platform::stopRequested().load() ? End::Stopped : End::Cancelled;
            break;
        }
        WorkResult result;
        result.target.path = QFile::decodeName(QByteArray::fromStdString(item.originalPath));
        result.itemPath = item.originalPath;
        result.restored = restorer.restore(item);
        ++m_counts.targets;
        switch (result.restored->outcome) {
        case platform::RestoreOutcome::Restored:
            ++m_counts.done;
            ++m_counts.items;
            break;
        case platform::RestoreOutcome::NotInTrash:
            ++m_counts.notFound;
            break;
        case platform::RestoreOutcome::AtItsPlace:
            // Its move never happened: nothing to say of it.
            continue;
        case platform::RestoreOutcome::PathTaken:
            ++m_pathsTaken;
            [[fallthrough]];
        case platform::RestoreOutcome::Failed:
        case platform::RestoreOutcome::Refused:
            ++m_counts.failed;
            break;
        }
        batch.append(std::move(result));
        if (clock.elapsed() >= kBatchMs || batch.size() >= m_batchLines) {
            send(batch);
            clock.restart();
        }
    }
    send(batch);
    // Given back whole (or gone from the Trash by other ways): nothing of the job is left to give back.
    // Given back as far as it could be (a path taken again, say): the job steps aside, so that the
    // next Restore Last reaches the job before it; it stays in the history with what it left.
    if (end == End::Completed && m_counts.failed == 0)
        ::unlink(journalPath.c_str());
    else if (end == End::Completed && journal.isValid())
        platform::markSteppedAside(journal.get());
    finish(end);
}

int JobSession::exitStatus(End end) const {
    switch (end) {
    case End::Unreadable:
    case End::NothingToRestore:
        return kExitNoJob;
    case End::Stopped:
    case End::Cancelled:
    case End::JournalFailed: // stopped too: the targets after it were never tried
        return kExitStopped;
    case End::Completed:
        break;
    }
    // An item no longer in the Trash could not come back either.
    if (m_restore)
        return m_counts.failed > 0 || m_counts.notFound > 0 ? kExitSomeFailed : kExitDone;
    // Targets the main program could not hand over failed as well.
    return m_counts.failed > 0 || m_startup.options.refusedTargets > 0 ? kExitSomeFailed : kExitDone;
}

} // namespace sweepfold
