/*
 * Answers which mount an entry is on and where mounts are attached. placeOf asks the kernel about
 * a single entry, while MountTable keeps a parsed copy of the mount list, which both of its
 * queries bring up to date before searching. The mount id from placeOf can be handed to pointOf,
 * as both use the kernel's numbering.
 */
#include "mounttable.h"

#include <charconv>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace sweepfold::fs {

namespace {

// The kernel writes " ", tab, line feed and "\" in paths as "\040", "\011", "\012" and "\134".
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A first digit of at most 3 keeps the value within a byte: "\040" is 4 * 8 = 32, "\377"
        // is 255. A backslash without three such digits is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.push_back(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

} // namespace

std::vector<MountPoint> parseMountPoints(std::string_view mountinfo) {
    std::vector<MountPoint> points;
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        // Consumed before parsing, so that skipping a bad line still moves on; a last line without
        // a line feed is taken whole.
        mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
        // id, parent id, major:minor, root, mount point, ...
        std::uint64_t id = 0;
        const auto [idEnd, error] = std::from_chars(line.data(), line.data() + line.size(), id);
        if (error != std::errc())
            continue;
        // The id is still in the line, so four steps pass id, parent, device and root: "29 1 8:2 /
        // /home rw" leaves "/home rw".
        for (int field = 0; field < 4 && !line.empty(); ++field) {
            const std::size_t blank = line.find(' ');
            line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
        }
        const std::string_view point = line.substr(0, line.find(' '));
        if (!point.empty() && point.front() == '/')
            points.push_back({id, unescape(point)});
    }
    return points;
}

std::optional<Place> placeOf(int fd) {
    return placeOf(fd, "");
}

std::optional<Place> placeOf(int dirFd, const char* name) {
    struct statx sx {};
    // An empty name asks about dirFd itself. AT_STATX_DONT_SYNC accepts cached attributes, which
    // spares a network file system a round trip.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(dirFd, name, flags, STATX_INO | STATX_MNT_ID, &sx) != 0) {
        struct stat st {};
        // The statx-only flag is masked out for fstatat, whose errno is what the caller sees on
        // failure.
        if (::fstatat(dirFd, name, &st, flags & (AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH)) != 0)
            return std::nullopt;
        return Place{std::uint64_t(st.st_dev), st.st_dev, st.st_ino};
    }
    Place place;
    place.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    place.inode = sx.stx_ino;
    place.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : place.device;
    return place;
}

// Keeps the file open between calls, because the kernel tracks changes per open file. If opening
// or rewinding fails, the points already held stay and the next call tries again.
void MountTable::refresh() {
    if (!m_file.isValid()) {
        m_file.reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
        if (!m_file.isValid())
            return;
    } else if (m_loaded) {
        // The file signals every change of the mounts since it was last read.
        pollfd p{m_file.get(), POLLPRI, 0};
        if (::poll(&p, 1, 0) == 0 || !(p.revents & (POLLPRI | POLLERR)))
            return;
    }
    std::string text;
    char buffer[65536];
    // The previous read left the offset at the end.
    if (::lseek(m_file.get(), 0, SEEK_SET) != 0)
        return;
    for (ssize_t n; (n = ::read(m_file.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    m_points = parseMountPoints(text);
    m_loaded = true;
}

bool MountTable::hasMountBelow(std::string_view realFolder) {
    refresh();
    // The closing slash keeps "/home" from matching "/homes", and the size test below leaves out a
    // mount on "/" when the folder is "/".
    std::string prefix(realFolder);
    if (prefix.empty() || prefix.back() != '/')
        prefix.push_back('/');
    for (const MountPoint& m : m_points)
        if (m.point.size() > prefix.size() && m.point.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

std::string MountTable::pointOf(std::uint64_t mountId) {
    refresh();
    for (const MountPoint& m : m_points)
        if (m.id == mountId)
            return m.point;
    return {};
}

} // namespace sweepfold::fs
