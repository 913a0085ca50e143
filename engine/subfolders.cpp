/*
 * Turns a tree walk into a flat list of folder paths. The visitor reports each folder on entry,
 * the walk keeps those reports in listing order, and the callback sorts the paths into the two
 * lists. The callback runs on the calling thread once every walking thread has ended, so the lists
 * need no lock.
 */
#include "subfolders.h"
#include "safepath.h"
#include "treewalk.h"

#include <QFile>

namespace sweepfold {

namespace {

// Reports each folder as the walk enters it, before the folders inside it.
class FolderCollector : public walk::Visitor {
  public:
    void entered(walk::Folder& folder) override {
        // The callback ignores the status, so the folder type alone is filled in and no stat call
        // is spent.
        struct stat st {};
        st.st_mode = S_IFDIR;
        folder.reportBefore(st);
    }
    void entry(walk::Folder&, const char*, unsigned char) override {}
    void notWalked(walk::Folder&, const char*, int) override {}
};

} // namespace

int collectSubfolders(const QString& dirName, WalkDepth depth, QStringList& folders,
                      const std::atomic<bool>* cancel, QStringList* undecodable) {
    const std::string path = QFile::encodeName(dirName).toStdString();
    if (path.empty() || path.front() != '/')
        return ENOENT;
    const fs::OpenedFolder top = fs::openFolder(path);
    if (!top.ok())
        return top.problem == fs::FolderProblem::UntrustedLink ? EPERM : top.error;
    // walkTree closes the descriptor it is given, so it gets one apart from top's.
    const int fd = ::openat(top.fd.get(), ".", walk::kFolderFlags);
    if (fd < 0)
        return errno;
    walk::Policy policy;
    policy.openUpOwnFolders = false;
    policy.stops[0] = cancel;
    policy.threads = 4;
    // Subfolders of a folder at maxDepth are passed over: 0 stops at the top, 1 enters its
    // children, -1 sets no limit.
    policy.maxDepth = depth == WalkDepth::FolderItself ? 0 : depth == WalkDepth::OneLevel ? 1 : -1;
    FolderCollector collector;
    walk::walkTree(fd, path, top.path, collector, policy,
                   [&](const std::string& folder, const struct stat&, walk::Note) {
                       const QByteArrayView bytes(folder.data(), qsizetype(folder.size()));
                       // The root is already "/" and must not become "//".
                       const QString shown = QFile::decodeName(bytes.toByteArray()) +
                                             (folder.back() == '/' ? QString() : QStringLiteral("/"));
                       if (bytes.isValidUtf8())
                           folders.append(shown);
                       else if (undecodable)
                           undecodable->append(shown);
                   });
    return 0;
}

} // namespace sweepfold
