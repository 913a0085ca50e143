#include "jobconfinement.h"
#include "engine.h"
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
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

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

// The real path of the folder of a plan's entry.
std::string parentOf(const TargetPlan& plan) {
    const std::string_view parent = fs::splitParent(plan.realPath).first;
    return parent.empty() ? std::string("/") : std::string(parent);
}

} // namespace

platform::LandlockRules rulesForJob(JobReader& reader, DeletionMode mode, DeletionEngine& engine,
                                    platform::Trash& trash) {
    using Step = TargetPlan::Step;
    platform::LandlockRules rules;
    const bool toTrash = mode == DeletionMode::Trash;
    // What was given beneath each folder so far, and which folders' Trash is allowed: a list of one
    // folder's files asks for the same rights on every line.
    std::unordered_map<std::string, std::uint64_t> granted;
    std::unordered_set<std::string> trashAllowed;
    auto allow = [&](const std::string& folder, std::uint64_t rights) {
        std::uint64_t& has = granted[folder];
        if ((has & rights) != rights) {
            rules.allowBeneath(folder, rights);
            has |= rights;
        }
    };
    // A Trash folder is made only for an item the job is sure to try to move, as the move itself
    // would: none on a file system where every target is refused. folderFd: the folder the items lie
    // in, whose real path is realFolder.
    auto allowTrashOf = [&](int folderFd, const std::string& realFolder) {
        if (!trashAllowed.insert(realFolder).second)
            return;
        if (const std::string folder = trash.folderFor(folderFd, realFolder); !folder.empty()) {
            rules.allowBeneath(folder + "/files", kMoveInto);
            rules.allowBeneath(folder + "/info", kInfoFiles);
        }
    };
    // A folder whose whole hierarchy may already lose any entry needs nothing more for a permanent
    // target named in it: the rest of a long list of its files is not looked at one by one. (A
    // folder target there may remove folders beside it too: the kernel's rules cannot be narrower
    // than a folder's hierarchy.)
    std::string lastParent, lastReal;
    std::uint64_t lastGranted = 0;
    JobPaths entries(reader);
    bool masked = false;
    while (entries.next(masked)) {
        const std::string& path = entries.path();
        const std::string_view spelledParent = fs::splitParent(path).first;
        if (!toTrash && !masked && spelledParent == lastParent && (lastGranted & ll::RemoveFile) != 0) {
            allow(lastReal, ll::Remove);
            lastGranted |= ll::Remove;
            continue;
        }
        const TargetPlan plan = engine.plan(path, masked, mode);
        lastParent.clear();
        lastGranted = 0;
        if (plan.step == Step::Settled)
            continue; // refused, failed or not there: it needs no rights
        const std::string parent = parentOf(plan);
        switch (plan.step) {
        case Step::Settled:
            break;
        case Step::RemoveFile:
            allow(parent, ll::RemoveFile);
            break;
        case Step::RemoveFolder:
            allow(parent, ll::RemoveDir);
            allow(plan.realPath, ll::Remove);
            break;
        case Step::MoveToTrash:
            // The entry leaves its folder and nothing else there: a folder target's parent may lose
            // folders, not files.
            allow(parent, (plan.isFolder() ? ll::RemoveDir : ll::RemoveFile) | kMoveInto);
            allowTrashOf(plan.parentFd, parent);
            break;
        case Step::WalkByMask:
            // The rights go where the walk goes: the folder, or the one the link leads to.
            if (!toTrash) {
                allow(plan.walkedPath(), ll::RemoveFile);
            } else {
                allow(plan.walkedPath(), kMoveOutOf);
                UniqueFd walked(plan.linked.ok() ? ::dup(plan.linked.fd.get())
                                                 : ::openat(plan.parentFd, plan.name.c_str(),
                                                            O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (walked.isValid())
                    allowTrashOf(walked.get(), plan.walkedPath());
            }
            break;
        }
        if (plan.step == Step::RemoveFile || plan.step == Step::RemoveFolder) {
            lastParent = spelledParent;
            lastReal = parent;
            lastGranted = granted[lastReal];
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
    return translate("Kernel confinement: off: %1").arg(errorText(error));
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
