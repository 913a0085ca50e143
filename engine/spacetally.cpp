#include "spacetally.h"

namespace sweepfold {

std::uint64_t SpaceTally::add(const struct stat& st) {
    if (S_ISDIR(st.st_mode))
        ++m_folders;
    else
        ++m_files;
    const std::uint64_t bytes = std::uint64_t(st.st_blocks) * 512;
    // A folder's links are its subfolders' "..": it goes with them, once.
    if (S_ISDIR(st.st_mode) || st.st_nlink <= 1) {
        m_single += bytes;
        if (S_ISREG(st.st_mode))
            m_apparent += std::uint64_t(st.st_size);
        return bytes;
    }
    Linked& l = m_linked[{st.st_dev, st.st_ino}];
    const std::uint64_t before = l.going >= l.links && l.going > 0 ? l.bytes : 0;
    if (l.going++ == 0 && S_ISREG(st.st_mode))
        m_apparent += std::uint64_t(st.st_size);
    l.links = st.st_nlink;
    l.bytes = bytes;
    // What freed() counts of this inode now, less what it counted before.
    return (l.going >= l.links ? l.bytes : 0) - before;
}

std::uint64_t SpaceTally::freed() const {
    std::uint64_t total = m_single;
    for (const auto& [key, l] : m_linked)
        if (l.going >= l.links)
            total += l.bytes;
    return total;
}

} // namespace sweepfold
