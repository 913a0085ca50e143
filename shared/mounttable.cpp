#include "mounttable.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace sweepfold::fs {

namespace {

// The kernel writes " ", tab, line feed and "\" in paths as "\040", "\011", "\012" and "\134".
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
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

std::vector<std::string> parseMountPoints(std::string_view mountinfo) {
    std::vector<std::string> points;
    while (!mountinfo.empty()) {
        const std::size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        mountinfo.remove_prefix(end == std::string_view::npos ? mountinfo.size() : end + 1);
        // id, parent id, major:minor, root, mount point, ...
        for (int field = 0; field < 4 && !line.empty(); ++field) {
            const std::size_t blank = line.find(' ');
            line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
        }
        const std::string_view point = line.substr(0, line.find(' '));
        if (!point.empty() && point.front() == '/')
            points.push_back(unescape(point));
    }
    return points;
}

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
    if (::lseek(m_file.get(), 0, SEEK_SET) != 0)
        return;
    for (ssize_t n; (n = ::read(m_file.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    m_points = parseMountPoints(text);
    m_loaded = true;
}

bool MountTable::hasMountBelow(std::string_view realFolder) {
    refresh();
    std::string prefix(realFolder);
    if (prefix.empty() || prefix.back() != '/')
        prefix.push_back('/');
    for (const std::string& point : m_points)
        if (point.size() > prefix.size() && point.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

} // namespace sweepfold::fs
