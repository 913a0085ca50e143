#include "engine.h"
#include "filemask.h"
#include "filewalk.h"
#include "removal.h"
#include "trash.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold {

using namespace removal;

namespace {

constexpr int kDirFlags = walk::kFolderFlags;

bool isRootFolder(const struct stat& st) {
    struct stat root {};
    return ::stat("/", &root) == 0 && root.st_dev == st.st_dev && root.st_ino == st.st_ino;
}

// Like rm's --preserve-root, by identity rather than by spelling: "/var/..", "//." and a link to "/"
// all lead to the root folder.
bool isRootFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) != 0 || isRootFolder(st);
}

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(name);
    return out;
}

} // namespace

DeletionEngine::DeletionEngine(platform::Trash& trash, const DryRun* dryRun)
    : m_trash(trash), m_remover(std::make_unique<Remover>(dryRun)) {}

DeletionEngine::~DeletionEngine() = default;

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
                                       const struct stat& st, const std::string& path) {
    if (m_remover->dryRun()) {
        int error = 0;
        if (!m_trash.couldTake(st.st_dev, realPath))
            return refused(Reason::NoTrash);
        if (!couldRemove(parentFd, st, error))
            return failed(error);
        // A folder that moves to another parent needs write permission on itself, for its "..".
        if (S_ISDIR(st.st_mode) && ::faccessat(parentFd, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            return failed(errno);
        if (S_ISDIR(st.st_mode)) {
            const int fd = ::openat(parentFd, name, kDirFlags);
            if (fd >= 0)
                m_remover->reportTree(fd, path);
        }
        m_remover->report(path, st);
        return removedOne();
    }
    const platform::TrashOutcome moved = m_trash.trashEntry(parentFd, name, realPath, &st);
    if (moved.moved) {
        TargetOutcome out = removedOne();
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
        return refused(Reason::NoTrash);
    if (meansNothingThere(moved.error) && moved.failedAt.empty())
        return notFound();
    TargetOutcome out = failed(moved.error);
    out.trashFolder = moved.failedAt;
    return out;
}

TargetOutcome DeletionEngine::trashFolder(int parentFd, const char* name, const std::string& realPath,
                                          const struct stat& st, const std::string& path) {
    if (isRootFolder(st))
        return refused(Reason::RootFolder);
    // Moved into the Trash, a mounted file system would go with it, and emptying the Trash later
    // would erase it.
    if (m_mounts.hasMountBelow(realPath))
        return refused(Reason::MountBelow);
    if (parentIsInTrash() || m_trash.isTrashFolder(realPath, st))
        return refused(Reason::InTrash);
    return trashOne(parentFd, name, realPath, st, path);
}

TargetOutcome DeletionEngine::filesByMask(int folderFd, const std::string& path, const std::string& realPath,
                                          const QString& maskText, DeletionMode mode) {
    if (isRootFolder(folderFd)) {
        ::close(folderFd);
        return refused(Reason::RootFolder);
    }
    const FileMask mask(maskText);
    Tally tally;
    if (mode == DeletionMode::Permanent && mask.isValid()) {
        m_remover->removeMatching(folderFd, path, mask, tally);
        return tally.outcome();
    }
    if (mode == DeletionMode::Trash && m_trash.isInTrash(realPath)) {
        ::close(folderFd);
        return refused(Reason::InTrash);
    }
    // The trash keeps per-device state and so goes one file at a time; an invalid mask must fail at
    // the first file met, before anything else happens.
    std::string given = path; // what the mask is matched against: the path as the job names it
    const std::size_t givenRoot = given.size();
    std::string trashPath; // the same below the real folder: what the trash records
    auto realPathOf = [&](const std::string& p) -> const std::string& {
        std::string_view tail(p);
        tail.remove_prefix(givenRoot);
        if (!tail.empty() && tail.front() == '/')
            tail.remove_prefix(1);
        trashPath.assign(realPath);
        if (!tail.empty() && trashPath.back() != '/')
            trashPath.push_back('/');
        trashPath.append(tail);
        return trashPath;
    };
    bool invalid = false;
    bool journalFailed = false;
    std::string trashFolder;
    walk::walkFiles(
        folderFd, given,
        [&](int dirFd, const char* name, const std::string& p) {
            if (!mask.isValid()) {
                invalid = true;
                return false;
            }
            if (!mask.matches(p))
                return true;
            struct stat st {};
            if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                return true;
            const TargetOutcome moved = trashOne(dirFd, name, realPathOf(p), st, p);
            if (moved.kind == OutcomeKind::Deleted || moved.kind == OutcomeKind::DeletedWithError) {
                ++tally.removed;
            } else if (moved.reason == Reason::NoTrash) {
                tally.fail(kNoTrash);
            } else if (moved.kind != OutcomeKind::NotFound) {
                tally.fail(moved.error);
                if (trashFolder.empty())
                    trashFolder = moved.trashFolder;
            }
            // Nothing more may move once the journal could not take what did.
            journalFailed = m_trash.journalFailed();
            return !journalFailed;
        },
        // What a folder that cannot be read holds cannot be known, let alone deleted.
        [&](const std::string&, int error) { tally.failSkipped(error); }, nullptr,
        // What is in a trash folder was trashed before; trashing it again would cut it off from its
        // .trashinfo, and it could never be restored.
        [&](const struct stat& st) { return m_trash.isTrashFolder(realPathOf(given), st); });
    if (invalid) {
        TargetOutcome out = refused(Reason::InvalidMask);
        out.kind = OutcomeKind::Failed;
        out.maskError = mask.error();
        return out;
    }
    TargetOutcome out = tally.outcome();
    out.trashFolder = std::move(trashFolder);
    if (journalFailed) {
        out.kind = out.kind == OutcomeKind::Deleted ? OutcomeKind::DeletedWithError : out.kind;
        out.reason = Reason::JournalFailed;
    }
    return out;
}

// One function on purpose: the refusals, the look at the path and the removal run in this order for
// every target, and a reader checks that no target reaches a removal past a refusal in one look.
TargetOutcome DeletionEngine::process(const JobEntry& entry, DeletionMode mode) {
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

    const std::string path = QFile::encodeName(target.path).toStdString();
    if (path.size() >= PATH_MAX)
        return failed(ENAMETOOLONG);
    const auto [folder, last] = fs::splitParent(path);
    if (last.empty())
        return refused(Reason::RootFolder);
    // As rm does: "t/." and "t/sub/.." name a folder by another name than its own, and the line would
    // not spell what is removed.
    if (last == "." || last == "..")
        return refused(Reason::NotValidPath);
    const std::string name(last);

    const fs::OpenedFolder& parent = parentFolder(folder);
    if (!parent.ok()) {
        if (parent.problem == fs::FolderProblem::UntrustedLink)
            return refused(Reason::UntrustedLink);
        return meansNothingThere(parent.error) ? notFound() : failed(parent.error);
    }
    const int parentFd = parent.fd.get();

    // The quick way for the most common target, a file deleted for good: one call.
    if (mode == DeletionMode::Permanent && target.mask.isEmpty() && !m_remover->dryRun()) {
        if (::unlinkat(parentFd, name.c_str(), 0) == 0)
            return removedOne();
        if (errno != EISDIR)
            return meansNothingThere(errno) ? notFound() : failed(errno);
    }

    struct stat st {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return meansNothingThere(errno) ? notFound() : failed(errno);
    const std::string realPath = joinPath(parent.path, name);

    bool folderTarget = S_ISDIR(st.st_mode);
    if (S_ISLNK(st.st_mode) && !target.mask.isEmpty()) {
        // With a mask, a link to a folder is walked at its top, if nobody but this user or the system
        // could have put it there.
        struct stat to {};
        if (::fstatat(parentFd, name.c_str(), &to, 0) == 0 && S_ISDIR(to.st_mode)) {
            if (!fs::isOwnedByUsOrRoot(st))
                return refused(Reason::UntrustedLink);
            fs::OpenedFolder linked = fs::openFolder(realPath);
            if (!linked.ok())
                return linked.problem == fs::FolderProblem::UntrustedLink ? refused(Reason::UntrustedLink)
                                                                          : failed(linked.error);
            const int fd = ::openat(linked.fd.get(), ".", kDirFlags);
            if (fd < 0)
                return failed(errno);
            return filesByMask(fd, path, linked.path, target.mask, mode);
        }
    }

    if (folderTarget && !target.mask.isEmpty()) {
        const int fd = ::openat(parentFd, name.c_str(), kDirFlags);
        if (fd < 0)
            return meansNothingThere(errno) ? notFound() : failed(errno);
        return filesByMask(fd, path, realPath, target.mask, mode);
    }
    if (mode == DeletionMode::Permanent) {
        if (folderTarget)
            return m_remover->removeFolder(parentFd, name.c_str(), path);
        return m_remover->removeEntryTarget(parentFd, name.c_str(), path);
    }
    if (folderTarget)
        return trashFolder(parentFd, name.c_str(), realPath, st, path);
    // What is in the trash already stays there: trashed again it would lose its .trashinfo. A link
    // named by itself is only the link.
    if (!S_ISLNK(st.st_mode) && parentIsInTrash())
        return refused(Reason::InTrash);
    return trashOne(parentFd, name.c_str(), realPath, st, path);
}

} // namespace sweepfold
