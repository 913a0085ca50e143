#include "engine.h"
#include "filemask.h"
#include "removal.h"
#include "trash.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sweepfold {

using removal::meansNothingThere;

namespace {

constexpr mode_t kUnchanged = ~mode_t(0);

TargetOutcome refused(Reason reason) {
    TargetOutcome out;
    out.kind = OutcomeKind::Refused;
    out.reason = reason;
    return out;
}

// No trash takes it: with the trash folder that was tried last and why it could not.
TargetOutcome noTrash(std::string folder, int error) {
    TargetOutcome out = refused(Reason::NoTrash);
    out.trashFolder = std::move(folder);
    out.error = error;
    return out;
}

TargetOutcome notFound() {
    TargetOutcome out;
    out.kind = OutcomeKind::NotFound;
    return out;
}

TargetOutcome failed(int error) {
    TargetOutcome out;
    out.kind = OutcomeKind::Failed;
    out.reason = Reason::SystemError;
    out.error = error;
    return out;
}

TargetOutcome removedOne(bool folder = false) {
    TargetOutcome out;
    out.removed = 1;
    out.removedFolders = folder ? 1 : 0;
    return out;
}

bool isRootFolder(const struct stat& st) {
    struct stat root {};
    return ::stat("/", &root) == 0 && root.st_dev == st.st_dev && root.st_ino == st.st_ino;
}

// Like rm's --preserve-root, by identity rather than by spelling: "/var/..", "//." and a link to "/"
// all lead to the root folder. A folder that cannot be looked at is neither taken nor passed: its
// target fails with the reason (errno).
std::optional<bool> isRootFolder(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return isRootFolder(st);
}

// The same for the top of a folder a target walks, which is closed when the target ends here.
std::optional<TargetOutcome> refusedAsRootFolder(int fd) {
    const std::optional<bool> root = isRootFolder(fd);
    if (root == false)
        return std::nullopt;
    const int error = errno;
    ::close(fd);
    return root.has_value() ? refused(Reason::RootFolder) : failed(error);
}

// Removes a file (or link) of parentFd; with space, what it frees is counted, looked up just before.
bool unlinkCounted(int parentFd, const char* name, SharedSpaceTally* space) {
    struct stat st {};
    const bool measured = space && ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (::unlinkat(parentFd, name, 0) != 0)
        return false;
    if (measured)
        space->add(st);
    return true;
}

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

// Whether path is folder or lies below it (both real paths).
bool liesWithin(std::string_view path, std::string_view folder) {
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// What a walk left of a target, and the first reason why.
TargetOutcome outcomeOf(const walk::WalkResult& walked, const removal::EntryVisitor& visitor,
                        const std::string& path) {
    TargetOutcome out;
    out.removed = visitor.removed();
    out.removedFolders = visitor.removedFolders();
    if (!walked.topListed) {
        out = failed(walked.topError);
        out.left = 1;
        out.leftItems.push_back({path, walked.topError});
        return out;
    }
    out.left = walked.left;
    out.leftItems = walked.failures;
    out.trashFolder = visitor.trashFolder();
    // Stopped from outside: whatever was not looked at stays, however little failed.
    const bool stopped = walked.stopped && !visitor.aborted();
    if (out.left == 0 && !stopped)
        return out;
    out.kind = OutcomeKind::Failed;
    const int error = out.leftItems.empty() ? EIO : out.leftItems.front().error;
    if (stopped) {
        out.reason = Reason::Stopped;
    } else if (error == walk::kMountBelow) {
        out.reason = Reason::MountBelow;
    } else if (error == walk::kOwnFolder) {
        out.reason = Reason::OwnFolder;
    } else if (error == walk::kNoTrash) {
        out.reason = Reason::NoTrash;
        out.error = visitor.noTrashError();
    } else {
        out.reason = Reason::SystemError;
        out.error = error == walk::kStopped ? EINTR : error;
    }
    return out;
}

} // namespace

// Removals in different folders do not wait for each other in the kernel, and a cold disk answers
// several reads at once: many more walkers than cores, so that while some wait for a folder to be read
// from disk the others remove. (A node_modules of 8,700 files on ext4, cold: 4 walkers 1.34 s, 8 1.31,
// 16 1.20, 32 1.19; on tmpfs, where nothing waits, 4 and 16 take the same.)
unsigned removalThreads() {
    static const unsigned threads =
        std::clamp(8 * std::max(1u, std::thread::hardware_concurrency()), 4u, 32u);
    return threads;
}

std::vector<KeptFolder> keptFoldersOf(const QString& settingsFolder) {
    std::vector<KeptFolder> kept;
    if (settingsFolder.isEmpty())
        return kept;
    const QByteArray path = QFile::encodeName(settingsFolder);
    char* real = ::realpath(path.constData(), nullptr);
    const int fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    walk::FolderIdentity id;
    if (real && fd >= 0 && walk::identify(fd, id))
        kept.push_back({real, id});
    if (fd >= 0)
        ::close(fd);
    std::free(real);
    return kept;
}

DeletionEngine::DeletionEngine(platform::Trash& trash, const DryRun* dryRun)
    : m_trash(trash), m_dryRun(dryRun) {}

DeletionEngine::~DeletionEngine() = default;

walk::Policy DeletionEngine::policy(bool parallel) const {
    walk::Policy p;
    p.openUpOwnFolders = !m_estimateOnly;
    p.restoreEveryMode = dryRun();
    p.stops[0] = m_stops[0];
    p.stops[1] = m_stops[1];
    p.threads = parallel && !m_estimateOnly ? removalThreads() : 1;
    for (const KeptFolder& k : m_kept)
        p.kept.push_back(k.identity);
    return p;
}

int DeletionEngine::openTop(int parentFd, const char* name, mode_t* previousMode, bool sameMountOnly) const {
    if (m_estimateOnly)
        return ::openat(parentFd, name, walk::kFolderFlags);
    return walk::openFolderOpeningUp(parentFd, name, previousMode, sameMountOnly);
}

const fs::OpenedFolder& DeletionEngine::parentFolder(std::string_view path) {
    // Jobs list many targets of one folder in a row: its descriptor serves them all.
    if (!m_parent.ok() || path != m_parentPath) {
        m_parentPath = std::string(path);
        m_parent = fs::openFolder(path);
        m_parentInTrash = -1;
    }
    return m_parent;
}

bool DeletionEngine::parentIsInTrash() {
    if (m_parentInTrash < 0)
        m_parentInTrash = m_trash.isInTrash(m_parent.path) ? 1 : 0;
    return m_parentInTrash == 1;
}

TargetOutcome DeletionEngine::trashOne(int parentFd, const char* name, const std::string& realPath,
                                       const struct stat& st, bool frozen, const std::string& path,
                                       const fs::Place& folder) {
    if (dryRun()) {
        int error = 0;
        // Immutable or append-only: no rename moves it, whoever asks.
        if (frozen)
            return failed(EPERM);
        if (!m_trash.couldTake(parentFd, m_parent.path)) {
            platform::Trash::Refusal why = m_trash.refusalFor(parentFd);
            return noTrash(std::move(why.folder), why.error);
        }
        if (!removal::couldRemove(parentFd, name, st, error))
            return failed(error);
        // A folder that moves to another parent needs write permission on itself, for its "..".
        if (S_ISDIR(st.st_mode) && ::faccessat(parentFd, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            return failed(errno);
        if (S_ISDIR(st.st_mode)) {
            // Everything in it moves with it: listed, the folder itself last.
            mode_t previous = kUnchanged;
            const int fd = openTop(parentFd, name, &previous, true);
            if (fd >= 0) {
                removal::EntryVisitor report(removal::EntryVisitor::Kind::Report, true);
                if (m_kindsOnly)
                    report.reportKindsOnly();
                walk::walkTree(fd, path, realPath, report, policy(true), *m_dryRun,
                               {-1, previous != kUnchanged ? &previous : nullptr});
                return removedOne(true);
            }
        }
        (*m_dryRun)(path, st, walk::Note::None);
        return removedOne(S_ISDIR(st.st_mode));
    }
    // The plan found the item on its folder's mount: the Trash need not ask either again.
    const platform::TrashOutcome moved = m_trash.trashEntry(parentFd, name, realPath, &st, &folder);
    if (moved.moved) {
        TargetOutcome out = removedOne(S_ISDIR(st.st_mode));
        if (m_measureSpace) {
            m_space->add(st);
            if (S_ISDIR(st.st_mode))
                countMovedFolder(moved, out);
        }
        // Moved, but what records the move could not be put on disk.
        if (m_trash.journalFailed()) {
            out.kind = OutcomeKind::DeletedWithError;
            out.reason = Reason::JournalFailed;
        }
        return out;
    }
    if (moved.journalFailed) {
        // Its line could not be written, so it never moved.
        TargetOutcome out = failed(moved.error);
        out.reason = Reason::JournalFailed;
        out.left = 1;
        return out;
    }
    if (moved.noTrash)
        return noTrash(moved.failedAt, moved.error);
    if (moved.cannotMove) {
        TargetOutcome out = failed(moved.error);
        out.reason = Reason::CannotMove;
        return out;
    }
    if (meansNothingThere(moved.error) && moved.failedAt.empty())
        return notFound();
    TargetOutcome out = failed(moved.error);
    out.trashFolder = moved.failedAt;
    return out;
}

// Kept whole: the refusals, the visitor, the walk's policy and the outcome of one mask target are read
// together when checking that nothing outside the mask can be reached.
TargetOutcome DeletionEngine::filesByMask(int folderFd, const std::string& path, const std::string& realPath,
                                          const QString& maskText, DeletionMode mode, mode_t previous) {
    if (auto refusal = refusedAsRootFolder(folderFd))
        return *refusal;
    m_maskFolder = realPath;
    if (mode == DeletionMode::Trash && m_trash.isInTrash(realPath)) {
        ::close(folderFd);
        return refused(Reason::InTrash);
    }
    const FileMask mask(maskText);
    const bool trash = mode == DeletionMode::Trash;
    removal::EntryVisitor visitor(trash ? removal::EntryVisitor::Kind::Trash
                                        : removal::EntryVisitor::Kind::Matching,
                                  dryRun(), &mask, &m_trash);
    prepare(visitor, m_space.get());
    // The Trash takes one item at a time: one walker goes with it.
    walk::Policy p = policy(!trash || dryRun());
    p.stops[2] = &visitor.aborted();
    // What is in a trash folder was trashed before; trashing it again would cut it off from its
    // .trashinfo, and it could never be restored.
    if (trash)
        p.skipFolder = [this](const std::string& real, const walk::FolderIdentity& id) {
            struct stat st {};
            st.st_dev = id.device;
            st.st_ino = id.inode;
            return m_trash.isTrashFolder(real, st);
        };
    const walk::WalkResult walked =
        walk::walkTree(folderFd, path, realPath, visitor, p, dryRun() ? *m_dryRun : walk::ReportSink(),
                       {-1, previous != kUnchanged ? &previous : nullptr});
    if (visitor.invalidMask()) {
        TargetOutcome out = refused(Reason::InvalidMask);
        out.kind = OutcomeKind::Failed;
        out.maskError = mask.error();
        return out;
    }
    TargetOutcome out = outcomeOf(walked, visitor, path);
    m_counted = visitor.removed();
    if (visitor.journalFailed()) {
        out.kind = out.kind == OutcomeKind::Deleted ? OutcomeKind::DeletedWithError : out.kind;
        out.reason = Reason::JournalFailed;
    }
    return out;
}

TargetOutcome DeletionEngine::removeFolder(int parentFd, const char* name, const std::string& path,
                                           const std::string& realPath) {
    // The folder named may itself be a mount point: the user named it, so it is emptied.
    mode_t previous = kUnchanged;
    const int fd = openTop(parentFd, name, &previous, false);
    if (fd < 0)
        return meansNothingThere(errno) ? notFound() : failed(errno);
    if (auto refusal = refusedAsRootFolder(fd))
        return *refusal;
    removal::EntryVisitor visitor(removal::EntryVisitor::Kind::WholeTree, dryRun());
    prepare(visitor, m_space.get());
    const walk::WalkResult walked =
        walk::walkTree(fd, path, realPath, visitor, policy(true), dryRun() ? *m_dryRun : walk::ReportSink(),
                       {parentFd, previous != kUnchanged ? &previous : nullptr});
    TargetOutcome out = outcomeOf(walked, visitor, path);
    m_counted = visitor.removed();
    if (out.kind == OutcomeKind::Deleted && visitor.topError() != 0) {
        // Everything in it went; only the folder itself stays (its parent closed to this user, say).
        const std::uint64_t removed = out.removed;
        const std::uint64_t removedFolders = out.removedFolders;
        out = failed(visitor.topError());
        out.removed = removed;
        out.removedFolders = removedFolders;
        out.emptied = true;
    }
    // Gone itself, but something failed on the way.
    struct stat st {};
    if (out.kind == OutcomeKind::Failed && !dryRun() &&
        ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        out.kind = OutcomeKind::DeletedWithError;
    return out;
}

TargetOutcome DeletionEngine::removeOne(int parentFd, const char* name, const std::string& path,
                                        const struct stat& st, bool frozen) {
    if (!dryRun()) {
        if (unlinkCounted(parentFd, name, m_measureSpace ? m_space.get() : nullptr))
            return removedOne();
        return meansNothingThere(errno) ? notFound() : failed(errno);
    }
    int error = EPERM;
    if (frozen || !removal::couldRemove(parentFd, name, st, error))
        return failed(error);
    (*m_dryRun)(path, st, walk::Note::None);
    return removedOne();
}

void DeletionEngine::prepare(removal::EntryVisitor& visitor, SharedSpaceTally* space) {
    if (m_kindsOnly)
        visitor.reportKindsOnly();
    if (dryRun())
        return;
    if (m_measureSpace)
        visitor.measureSpace(space);
    visitor.reportProgress(m_progress);
}

namespace {

// Counts what a folder holds, and the space it takes, each entry looked up once, from the threads of
// a walk.
class Tally : public walk::Visitor {
  public:
    explicit Tally(SharedSpaceTally& space) : m_space(space) {}
    void entry(walk::Folder& folder, const char* name, unsigned char) override {
        struct stat st {};
        if (::fstatat(folder.fd(), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            add(st);
    }
    void notWalked(walk::Folder& parent, const char* name, int) override { entry(parent, name, DT_DIR); }
    bool finished(walk::Folder& folder, walk::Folder*) override {
        struct stat st {};
        if (folder.depth() > 0 && ::fstat(folder.fd(), &st) == 0)
            add(st);
        return false;
    }
    std::uint64_t entries() const { return m_entries.load(); }
    std::uint64_t folders() const { return m_folders.load(); }

  private:
    void add(const struct stat& st) {
        ++m_entries;
        m_folders += S_ISDIR(st.st_mode) ? 1 : 0;
        m_space.add(st);
    }
    SharedSpaceTally& m_space;
    std::atomic<std::uint64_t> m_entries{0};
    std::atomic<std::uint64_t> m_folders{0};
};

} // namespace

void DeletionEngine::countMovedFolder(const platform::TrashOutcome& moved, TargetOutcome& out) {
    const int fd = ::openat(moved.filesFd, moved.trashedName.c_str(), walk::kFolderFlags);
    if (fd < 0)
        return;
    Tally tally(*m_space);
    walk::Policy p;
    p.openUpOwnFolders = false;
    p.threads = removalThreads();
    walk::walkTree(fd, moved.trashedName, moved.trashedName, tally, p);
    out.removed += tally.entries();
    out.removedFolders += tally.folders();
}

TargetOutcome DeletionEngine::process(const JobEntry& entry, DeletionMode mode) {
    m_counted = 0;
    if (m_progress && m_progress->folderAsked())
        m_progress->noteFolder(QFile::encodeName(entry.target.path).toStdString());
    TargetOutcome out = processEntry(entry, mode);
    out.trashed = mode == DeletionMode::Trash;
    // Restore puts an item back only through folders nobody else may change: whatever moves where it
    // would refuse is said now, when the user can still decide (the folder a target's own items lie
    // in; a mask's items lie below the target's folder).
    if (out.trashed && out.removed > 0 && m_parent.ok()) {
        const std::string& folder = entry.target.mask.isEmpty() ? m_parent.path : m_maskFolder;
        if (folder != m_restoreAsked) {
            m_restoreAsked = folder;
            const fs::OpenedFolder back = fs::openFolderForRestore(folder, false);
            m_restoreProblem = back.problem;
            m_restoreError = back.error;
        }
        if (m_restoreProblem != fs::FolderProblem::None &&
            !(m_restoreProblem == fs::FolderProblem::SystemError && m_restoreError == ENOENT)) {
            out.restoreProblem = m_restoreProblem;
            out.restoreError = m_restoreError;
        }
    }
    // Whatever its walk did not count as it went (a file, a folder moved in one step) counts now.
    if (m_progress && !dryRun() && out.removed > m_counted)
        m_progress->add(out.removed - m_counted);
    return out;
}

TargetOutcome DeletionEngine::processEntry(const JobEntry& entry, DeletionMode mode) {
    const Target& target = entry.target;
    const bool web =
        target.path.startsWith(QLatin1String("http://")) || target.path.startsWith(QLatin1String("https://"));
    // A path that names no file never reaches the system: with a NUL it would be read as a shorter
    // path, and a relative one would depend on whatever folder the worker was started in.
    if (web || target.path.isEmpty() || target.path.contains(QChar(0)))
        return notFound();
    if (!entry.decoded || !QStringView(target.path).isValidUtf16() || target.path.contains(u'\n') ||
        target.path.contains(u'\r'))
        return refused(Reason::NotValidPath);
    if (!target.path.startsWith(u'/'))
        return refused(Reason::NotAbsolute);

    TargetPlan plan;
    plan.path = QFile::encodeName(target.path).toStdString();
    if (!place(plan))
        return plan.settled;
    // The quick way for the most common target, a file deleted for good: one call. A folder (EISDIR),
    // and a parent the user may not write (EACCES, EPERM: a folder target is still emptied, as rm -rf
    // does), are looked at below.
    if (mode == DeletionMode::Permanent && target.mask.isEmpty() && !dryRun()) {
        if (unlinkCounted(plan.parentFd, plan.name.c_str(), m_measureSpace ? m_space.get() : nullptr))
            return removedOne();
        if (errno != EISDIR && errno != EACCES && errno != EPERM)
            return meansNothingThere(errno) ? notFound() : failed(errno);
    }
    decide(plan, !target.mask.isEmpty(), mode);
    return carryOut(plan, target.mask, mode);
}

TargetPlan DeletionEngine::plan(const std::string& path, bool masked, DeletionMode mode) {
    TargetPlan plan;
    plan.path = path;
    if (place(plan))
        decide(plan, masked, mode);
    return plan;
}

bool DeletionEngine::place(TargetPlan& plan) {
    const auto settle = [&](TargetOutcome out) {
        plan.settled = std::move(out);
        return false;
    };
    if (plan.path.size() >= PATH_MAX)
        return settle(failed(ENAMETOOLONG));
    const auto [folder, last] = fs::splitParent(plan.path);
    if (last.empty())
        return settle(refused(Reason::RootFolder));
    // As rm does: "t/." and "t/sub/.." name a folder by another name than its own, and the line would
    // not spell what is removed.
    if (last == "." || last == "..")
        return settle(refused(Reason::NotValidPath));
    plan.name = std::string(last);

    const fs::OpenedFolder& parent = parentFolder(folder);
    if (!parent.ok()) {
        if (parent.problem == fs::FolderProblem::UntrustedLink)
            return settle(refused(Reason::UntrustedLink));
        return settle(meansNothingThere(parent.error) ? notFound() : failed(parent.error));
    }
    plan.parentFd = parent.fd.get();
    plan.realPath = joinPath(parent.path, plan.name);
    // The program's own folders, and what lies in them, are never job matter.
    for (const KeptFolder& k : m_kept)
        if (liesWithin(plan.realPath, k.realPath))
            return settle(refused(Reason::OwnFolder));
    return true;
}

// Every refusal is made here, before anything changes, in this order for every target: a reader
// checks in one look that no target reaches a removal past a refusal.
void DeletionEngine::decide(TargetPlan& plan, bool masked, DeletionMode mode) {
    using Step = TargetPlan::Step;
    const auto settle = [&](TargetOutcome out) {
        plan.step = Step::Settled;
        plan.settled = std::move(out);
    };
    const char* name = plan.name.c_str();
    // Looked up once for what follows: its kind, and whether it is immutable or append-only.
    if (!removal::lookUp(plan.parentFd, name, plan.st, plan.frozen))
        return settle(meansNothingThere(errno) ? notFound() : failed(errno));
    const bool folderTarget = plan.isFolder();
    // The same folder by another way (a bind mount of it).
    for (const KeptFolder& k : m_kept)
        if (folderTarget && k.identity.sameFolder({plan.st.st_dev, plan.st.st_ino, 0}))
            return settle(refused(Reason::OwnFolder));

    if (S_ISLNK(plan.st.st_mode) && masked) {
        // With a mask, a link to a folder is walked at its top, if nobody but this user or the system
        // could have put it there.
        struct stat to {};
        if (::fstatat(plan.parentFd, name, &to, 0) == 0 && S_ISDIR(to.st_mode)) {
            if (!fs::isOwnedByUsOrRoot(plan.st))
                return settle(refused(Reason::UntrustedLink));
            plan.linked = fs::openFolder(plan.realPath);
            if (!plan.linked.ok())
                return settle(plan.linked.problem == fs::FolderProblem::UntrustedLink
                                  ? refused(Reason::UntrustedLink)
                                  : failed(plan.linked.error));
            plan.step = Step::WalkByMask;
            return;
        }
    }
    if (folderTarget && masked) {
        plan.step = Step::WalkByMask;
        return;
    }
    if (mode == DeletionMode::Permanent) {
        plan.step = folderTarget ? Step::RemoveFolder : Step::RemoveFile;
        return;
    }
    if (folderTarget) {
        if (isRootFolder(plan.st))
            return settle(refused(Reason::RootFolder));
        // Moved into the Trash, a mounted file system would go with it, and emptying the Trash later
        // would erase it. (By the mount table: the move itself takes no walk, and neither does this.)
        if (m_mounts.hasMountBelow(plan.realPath))
            return settle(refused(Reason::MountBelow));
        if (parentIsInTrash() || m_trash.isTrashFolder(plan.realPath, plan.st))
            return settle(refused(Reason::InTrash));
        // Moved whole, it would take the program's own folder, and every journal with it.
        for (const KeptFolder& k : m_kept)
            if (liesWithin(k.realPath, plan.realPath))
                return settle(refused(Reason::OwnFolder));
    } else if (!S_ISLNK(plan.st.st_mode) && parentIsInTrash()) {
        // What is in the trash already stays there: trashed again it would lose its .trashinfo. A
        // link named by itself is only the link.
        return settle(refused(Reason::InTrash));
    }
    // A mount point is the top of its own mount, whose Trash lies inside it: no Trash takes it.
    const std::optional<fs::Place> folder = fs::placeOf(plan.parentFd);
    const std::optional<fs::Place> own = fs::placeOf(plan.parentFd, name);
    if (!folder || !own)
        return settle(failed(errno));
    if (own->mount != folder->mount)
        return settle(refused(Reason::MountPoint));
    plan.folder = *folder;
    plan.step = Step::MoveToTrash;
}

TargetOutcome DeletionEngine::carryOut(TargetPlan& plan, const QString& mask, DeletionMode mode) {
    const char* name = plan.name.c_str();
    switch (plan.step) {
    case TargetPlan::Step::Settled:
        return plan.settled;
    case TargetPlan::Step::RemoveFile:
        return removeOne(plan.parentFd, name, plan.path, plan.st, plan.frozen);
    case TargetPlan::Step::RemoveFolder:
        return removeFolder(plan.parentFd, name, plan.path, plan.realPath);
    case TargetPlan::Step::MoveToTrash:
        return trashOne(plan.parentFd, name, plan.realPath, plan.st, plan.frozen, plan.path, plan.folder);
    case TargetPlan::Step::WalkByMask:
        break;
    }
    if (plan.linked.ok()) {
        const int fd = ::openat(plan.linked.fd.get(), ".", walk::kFolderFlags);
        if (fd < 0)
            return failed(errno);
        return filesByMask(fd, plan.path, plan.linked.path, mask, mode);
    }
    mode_t previous = kUnchanged;
    const int fd = openTop(plan.parentFd, name, &previous, false);
    if (fd < 0)
        return meansNothingThere(errno) ? notFound() : failed(errno);
    return filesByMask(fd, plan.path, plan.realPath, mask, mode, previous);
}

} // namespace sweepfold
