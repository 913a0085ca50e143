#include "jobconfinement.h"
#include "jobhandover.h"
#include "mounttable.h"
#include "safepath.h"
#include "translator.h"
#include "trash.h"
#include "trashjournal.h"
#include "uniquefd.h"

#include <QFile>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace sweepfold {

namespace ll = platform::landlock;

namespace {

// What a move between folders needs on both sides: the kernel refuses a move that gives the entry
// more rights where it lands than it had where it was, so its source holds the destination's rights.
constexpr std::uint64_t kMoveInto = ll::MakeAny | ll::Refer;
constexpr std::uint64_t kMoveOutOf = ll::Remove | ll::MakeAny | ll::Refer;
// A Trash folder's info/: the info files written, and removed again when a move fails or an item
// goes back.
constexpr std::uint64_t kInfoFiles = ll::MakeReg | ll::WriteFile | ll::Truncate | ll::RemoveFile;

// The entries of a job whose paths the engine takes to the file system, as the bytes of each path and
// whether a mask follows. A job in UTF-8 is read as its bytes, which spell the paths already: a long
// list is not decoded for this pass as well as for the job's own.
class JobPaths {
  public:
    explicit JobPaths(JobReader& reader) : m_reader(reader), m_asBytes(reader.bytesAreUtf8()) {}
    // The next such entry; its path is path() (without a trailing "/"), ended by NUL.
    bool next(bool& masked) {
        for (;;) {
            if (m_asBytes) {
                if (!m_reader.nextBytes(m_bytes))
                    return false;
                if (!m_bytes.decoded)
                    continue;
                m_path.assign(m_bytes.path.data(), std::size_t(m_bytes.path.size()));
                masked = !m_bytes.mask.isEmpty();
            } else {
                if (!m_reader.next(m_entry))
                    return false;
                if (!m_entry.decoded || !textProblem(m_entry.target.path).isEmpty())
                    continue;
                m_path = QFile::encodeName(m_entry.target.path).toStdString();
                masked = !m_entry.target.mask.isEmpty();
            }
            // Lines of UTF-8 hold no line break; a NUL would make the system read a shorter path.
            if (!m_path.starts_with('/') || m_path.find('\0') != std::string::npos)
                continue;
            while (m_path.size() > 1 && m_path.back() == '/')
                m_path.pop_back();
            if (m_path != "/" && m_path.size() < PATH_MAX)
                return true;
        }
    }
    const std::string& path() const { return m_path; }

  private:
    JobReader& m_reader;
    const bool m_asBytes;
    JobEntryBytes m_bytes;
    JobEntry m_entry;
    std::string m_path;
};

// The nearest folder of path that exists, where a restore makes the missing ones.
std::string nearestExistingFolder(std::string folder) {
    struct stat st {};
    while (folder.size() > 1 && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        folder = std::string(fs::splitParent(folder).first);
    return folder.empty() ? std::string("/") : folder;
}

// Whether the entry name of the open folder folderFd lies on the folder's own mount (a mount point
// does not).
bool onFoldersMount(int folderFd, const char* name) {
    const std::optional<fs::Place> folder = fs::placeOf(folderFd);
    const std::optional<fs::Place> own = fs::placeOf(folderFd, name);
    return folder && own && folder->mount == own->mount;
}

} // namespace

platform::LandlockRules rulesForJob(JobReader& reader, DeletionMode mode, platform::Trash& trash) {
    platform::LandlockRules rules;
    const bool toTrash = mode == DeletionMode::Trash;
    fs::MountTable mounts;
    // Lists of single files mostly name one folder after another: what was found of it is kept, and a
    // folder that is not there is looked at once, not once a target.
    struct Parent {
        std::string path;
        UniqueFd fd; // its entries are looked at through it, not by their whole path again
        bool exists = false;
        std::string real; // its path without links, when the job may follow them (else empty)
        bool trashAllowed = false;
        bool removesFiles = false; // a file target of this folder was seen
        std::uint64_t granted = 0; // the rights given beneath it so far
    } last;
    // A list of one folder's files asks for the same rights there on every line: given once.
    auto allowBeneathLast = [&](std::uint64_t rights) {
        if ((last.granted & rights) != rights) {
            rules.allowBeneath(last.path, rights);
            last.granted |= rights;
        }
    };
    // A Trash folder is made only for an item the job is sure to try to move, as the move itself
    // would: none on a file system where every target is refused.
    // The Trash of the mount of the folder the items lie in (folderFd, whose real path is realFolder).
    auto allowTrashOf = [&](int folderFd, const std::string& realFolder) {
        if (const std::string folder = trash.folderFor(folderFd, realFolder); !folder.empty()) {
            rules.allowBeneath(folder + "/files", kMoveInto);
            rules.allowBeneath(folder + "/info", kInfoFiles);
        }
    };
    JobPaths entries(reader);
    bool masked = false;
    while (entries.next(masked)) {
        const std::string& path = entries.path();
        const auto [parentView, nameView] = fs::splitParent(path);
        if (parentView.empty())
            continue;
        if (parentView != last.path) {
            last = Parent();
            last.path = parentView;
            last.fd.reset(::open(last.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            struct stat ps {};
            last.exists = last.fd.isValid() && ::fstat(last.fd.get(), &ps) == 0;
            if (last.exists && toTrash) {
                // The engine follows only links of this user's or root's on the way.
                if (const fs::OpenedFolder opened = fs::openFolder(last.path); opened.ok())
                    last.real = opened.path;
            }
        }
        if (!last.exists)
            continue; // nothing there: the target is reported as not found, and needs no rights
        // The name ends the path, and so ends with its NUL.
        const char* name = nameView.data();
        // The entry's path as the engine records a move of it.
        auto item = [&] { return (last.real == "/" ? std::string() : last.real) + "/" + name; };
        struct stat st {};
        auto look = [&] { return ::fstatat(last.fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0; };
        if (toTrash && !masked) {
            // Whatever the entry is, its move takes the same rights in its parent.
            allowBeneathLast(kMoveOutOf);
            if (last.trashAllowed || last.real.empty())
                continue;
            // Not a mount point, nor a folder with one below: those the engine refuses. (By the mount,
            // not the device: a file of an overlay's lower layer reports another device than its folder.)
            if (!look() || !onFoldersMount(last.fd.get(), name) ||
                (S_ISDIR(st.st_mode) && mounts.hasMountBelow(item())))
                continue;
            last.trashAllowed = true;
            allowTrashOf(last.fd.get(), last.real);
            continue;
        }
        // Once the folder's hierarchy may lose files, a folder target there adds only the removal of
        // folders: the rest of a long list of one folder's files is not looked at one by one.
        if (!toTrash && last.removesFiles && !masked) {
            allowBeneathLast(ll::Remove);
            continue;
        }
        if (!look())
            continue;
        // A mask walks a folder, or the folder a link leads to where the engine follows it (a link of
        // this user's or root's), opened as the engine opens it: the rights go where the walk goes.
        // Anything else is the entry itself, mask or not.
        std::optional<fs::OpenedFolder> walked;
        if (masked) {
            struct stat to {};
            if (S_ISDIR(st.st_mode) ||
                (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &to) == 0 && S_ISDIR(to.st_mode))) {
                walked = fs::openFolder(path);
                if (!walked->ok())
                    continue; // refused or failed by the engine too
            }
        }
        if (toTrash) {
            if (!walked) {
                allowBeneathLast(kMoveOutOf);
                if (!last.real.empty())
                    allowTrashOf(last.fd.get(), last.real);
            } else {
                rules.allowBeneath(walked->path, kMoveOutOf);
                allowTrashOf(walked->fd.get(), walked->path);
            }
        } else if (walked) {
            rules.allowBeneath(walked->path, ll::RemoveFile);
        } else if (S_ISDIR(st.st_mode)) {
            allowBeneathLast(ll::RemoveDir);
            rules.allowBeneath(path, ll::Remove);
        } else {
            allowBeneathLast(ll::RemoveFile);
            last.removesFiles = true;
        }
    }
    reader.rewind();
    return rules;
}

platform::LandlockRules rulesForRestore(platform::TrashJournalReader& journal) {
    platform::LandlockRules rules;
    journal.forEachItem([&](const platform::TrashedItem& item) {
        rules.allowBeneath(item.trashFolder + "/files", kMoveOutOf);
        rules.allowBeneath(item.trashFolder + "/info", kInfoFiles);
        const std::string parent(fs::splitParent(item.originalPath).first);
        if (!parent.empty())
            rules.allowBeneath(nearestExistingFolder(parent), kMoveInto);
    });
    return rules;
}

void allowOwnFolders(platform::LandlockRules& rules, const QString& settingsFolder,
                     const QString& runtimeFolder) {
    for (const QString& folder : {settingsFolder, runtimeFolder}) {
        std::string path = QFile::encodeName(folder).toStdString();
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (path.starts_with('/'))
            rules.allowBeneath(path, ll::All);
    }
}

Confinement confineThisThread(const platform::LandlockRules& rules, bool moves) {
    Confinement c;
    c.abi = ll::abi();
    if (showConfinementRules()) {
        for (const auto& [folder, rights] : rules.rules())
            c.ruleLines.append(QStringLiteral("  %1: %2")
                                   .arg(QFile::decodeName(QByteArray::fromStdString(folder)),
                                        QString::fromStdString(ll::rightNames(rights))));
    }
    if (c.abi == 0)
        return c;
    if (moves && (ll::handledBy(c.abi) & ll::Refer) == 0) {
        c.noRefer = true;
        return c;
    }
    const platform::LandlockRules::Applied applied = rules.restrictThisThread(c.abi);
    c.on = applied.confined;
    c.error = applied.error;
    return c;
}

QString Confinement::text() const {
    if (on)
        return translate("Kernel confinement: on (Landlock ABI %1)").arg(abi);
    if (abi == 0)
        return translate("Kernel confinement: off: not offered by this kernel");
    if (noRefer)
        return translate(
                   "Kernel confinement: off: this kernel cannot confine moves to the Trash (Landlock ABI %1)")
            .arg(abi);
    return translate("Kernel confinement: off: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
}

QString kernelConfinementText() {
    Confinement c;
    c.abi = ll::abi();
    c.on = c.abi > 0;
    return c.text();
}

bool showConfinementRules() {
    return qEnvironmentVariable("SWEEPFOLD_SHOW_CONFINEMENT") == QLatin1String("1");
}

} // namespace sweepfold
