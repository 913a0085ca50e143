#pragma once
// What removing entries frees, counted as du counts disk usage: the blocks each inode has on disk
// (a sparse file frees what it holds, not its length), each inode once, and an inode with further
// hard links only once all of its links go. The apparent size (the files' lengths) is kept beside it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace sweepfold {

class SpaceTally {
  public:
    // An entry that goes; returns what freed() grows by (a hard-linked inode counts once its last
    // link goes), without summing everything again.
    std::uint64_t add(const struct stat& st);
    std::uint64_t files() const { return m_files; }
    std::uint64_t folders() const { return m_folders; }
    // Bytes the disk gets back once every entry added is gone.
    std::uint64_t freed() const;
    // The lengths of the files, each inode once.
    std::uint64_t apparent() const { return m_apparent; }

  private:
    struct Key {
        dev_t device;
        ino_t inode;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return std::hash<ino_t>()(k.inode) ^ (k.device << 1); }
    };
    struct Linked {
        nlink_t links = 0; // links the inode has
        nlink_t going = 0; // of which go
        std::uint64_t bytes = 0;
    };
    std::uint64_t m_files = 0;
    std::uint64_t m_folders = 0;
    std::uint64_t m_single = 0; // bytes of inodes with one link
    std::uint64_t m_apparent = 0;
    std::unordered_map<Key, Linked, KeyHash> m_linked;
};

// What entries removed from the threads of a walk freed. Most inodes have one link and are only
// summed; the few with more are matched up under a lock.
class SharedSpaceTally {
  public:
    void add(const struct stat& st) {
        if (S_ISDIR(st.st_mode) || st.st_nlink <= 1) {
            m_single.fetch_add(std::uint64_t(st.st_blocks) * 512, std::memory_order_relaxed);
            return;
        }
        std::lock_guard lock(m_mutex);
        m_linked.add(st);
    }
    std::uint64_t freed() const {
        std::lock_guard lock(m_mutex);
        return m_single.load() + m_linked.freed();
    }

  private:
    std::atomic<std::uint64_t> m_single{0};
    mutable std::mutex m_mutex;
    SpaceTally m_linked;
};

} // namespace sweepfold
