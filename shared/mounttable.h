#pragma once
// The mount points this process sees, to tell whether a folder holds another file system somewhere
// below it without walking the folder.

#include "uniquefd.h"

#include <string>
#include <string_view>
#include <vector>

namespace sweepfold::fs {

class MountTable {
  public:
    MountTable() = default;
    MountTable(const MountTable&) = delete;
    MountTable& operator=(const MountTable&) = delete;

    // True when a file system is mounted on a folder below realFolder (an absolute path without
    // links); a mount on realFolder itself does not count. False when the mounts cannot be read.
    bool hasMountBelow(std::string_view realFolder);

  private:
    void refresh();
    UniqueFd m_file;
    bool m_loaded = false;
    std::vector<std::string> m_points;
};

// The mount points of /proc/self/mountinfo's text, their octal escapes undone.
std::vector<std::string> parseMountPoints(std::string_view mountinfo);

} // namespace sweepfold::fs
