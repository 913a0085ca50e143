#pragma once
// Removing what a target names below its folder: whole folders, files by mask, single entries. A dry
// run goes the same way by the same rules (what the user may remove, folders of theirs opened up,
// nothing behind a mount point) and only says what it would remove, so that what it lists is what the
// job then removes.

#include "engine.h"
#include "filemask.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace sweepfold::removal {

// Failures that are not an errno.
inline constexpr int kMountBelow = -1;
inline constexpr int kNoTrash = -2;

// What one target's walk removed and left, shared by the threads that work on it. The reason kept is
// the first failure met: a folder that stays because something inside it stayed is no reason of its
// own.
struct Tally {
    std::atomic<std::uint64_t> removed{0};
    std::atomic<std::uint64_t> left{0};
    std::atomic<int> firstError{0};

    void fail(int error);
    // Adds what another walk (on another thread) removed and left.
    void merge(const Tally& other);
    // A folder that was not walked: EXDEV means another file system is mounted on it.
    void failSkipped(int error) { fail(error == EXDEV ? kMountBelow : error); }
    TargetOutcome outcome() const;
};

TargetOutcome refused(Reason reason);
TargetOutcome notFound();
TargetOutcome failed(int error);
TargetOutcome removedOne();
// Only these mean that nothing is there; anything else (EACCES...) may well hide what was named.
bool meansNothingThere(int error);

// Whether the kernel would let this user remove the entry (its status) from the open folder dirFd;
// why not in error. A folder of the user's own counts as writable: the job opens it up.
bool couldRemove(int dirFd, const struct stat& entry, int& error);

class Remover {
  public:
    // The dry run's listener: each entry the job would remove, by the path the job names it with.
    using Report = std::function<void(const std::string& path, const struct stat& st)>;

    // report: null for a job that removes; else a dry run that tells report instead. A dry run works
    // on one thread, so that its list comes in the order of the walk.
    explicit Remover(const Report* report = nullptr) : m_report(report) {}
    bool dryRun() const { return m_report != nullptr; }

    // The folder `name` of the open folder parentFd, which the job names path, with everything in it.
    TargetOutcome removeFolder(int parentFd, const char* name, const std::string& path);
    // Every file below the open folder fd (taken over), named path, whose path matches mask.
    void removeMatching(int fd, const std::string& path, const FileMask& mask, Tally& tally);
    // One entry that is no folder (a file, a link), or nothing at all.
    TargetOutcome removeEntryTarget(int parentFd, const char* name, const std::string& path);
    // Tells the report of everything the folder open at fd (taken over) holds, the folder itself
    // last: what moves with it into the trash.
    void reportTree(int fd, const std::string& path);
    void report(const std::string& path, const struct stat& st) const { (*m_report)(path, st); }

  private:
    bool removeEntry(int dirFd, const char* name, int flags, mode_t& savedMode, Tally& tally,
                     std::string* path);
    void emptyFolder(int fd, Tally& tally, mode_t& topSavedMode, std::string* path);
    void removeFolderAt(int dirFd, const char* name, std::uint64_t mount, Tally& tally);
    void emptyFolderInParallel(int fd, Tally& tally, mode_t& savedMode);

    const Report* m_report;
};

} // namespace sweepfold::removal
