#pragma once
// The mounts this process sees: whether a folder holds another file system somewhere below it without
// walking the folder, and which folder is the top of the mount an entry is on. With placeOf, the one
// answer to which mount and file system an entry is on, for the walk and the Trash alike.

#include "uniquefd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace sweepfold::fs {

struct MountPoint {
    std::uint64_t id = 0;
    std::string point;
};

class MountTable {
  public:
    MountTable() = default;
    MountTable(const MountTable&) = delete;
    MountTable& operator=(const MountTable&) = delete;

    // True when a file system is mounted on a folder below realFolder (an absolute path without
    // links); a mount on realFolder itself does not count. False when the mounts cannot be read.
    bool hasMountBelow(std::string_view realFolder);
    // The folder the mount with this id (statx's mount id, mountinfo's first field) is mounted on:
    // the top directory of whatever lies on that mount. Empty when no such mount is known.
    std::string pointOf(std::uint64_t mountId);

  private:
    void refresh();
    UniqueFd m_file;
    bool m_loaded = false;
    std::vector<MountPoint> m_points;
};

// The mounts of /proc/self/mountinfo's text, their octal escapes undone.
std::vector<MountPoint> parseMountPoints(std::string_view mountinfo);

// Which mount an open file or folder is on, and which file system: the mount id where the kernel tells
// it (a bind mount, or an overlay, is a mount of its own), and st_dev (a btrfs subvolume is a file
// system of its own on its parent's mount). Where the kernel tells no mount id, the device stands for
// it. nullopt with errno when fd cannot be looked at.
struct Place {
    std::uint64_t mount = 0;
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const Place&, const Place&) = default;
};
std::optional<Place> placeOf(int fd);
// The same for the entry name of the open folder dirFd, not followed if it is a link.
std::optional<Place> placeOf(int dirFd, const char* name);

} // namespace sweepfold::fs
