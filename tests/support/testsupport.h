#pragma once
// Fixtures shared by the suites: built program paths, temporary trees, read-only mounts and running a
// program as an unprivileged user (root ignores permission bits, so only these prove a refusal).

#include "jobfile.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

QString binDir();     // purgedesk, delete, Languages/, license.txt
QString testBinDir(); // helper programs of the suites
QString helperPath();

bool isRoot();

// Points HOME and the XDG folders (config, data, runtime) into home, so that no test touches the real
// ones; the runtime folder is created with mode 0700 as the platform expects.
void useTemporaryHome(const QTemporaryDir& home);
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// A job file written, and read, by the programs' own writer and reader. An error text, empty on success.
QString writeJobFile(const QString& path, const QList<sweepfold::Target>& targets);
QList<sweepfold::JobEntry> readJobEntries(QByteArrayView bytes);

// Bind-mounts folder read-only onto itself for the life of the object.
class ReadOnlyMount {
  public:
    explicit ReadOnlyMount(const QString& folder);
    ~ReadOnlyMount();
    bool ok() const { return m_ok; }

  private:
    QString m_folder;
    bool m_ok = false;
};

// A copy of program in a fresh temporary folder that uid 65534 may read and run.
QString copyProgramTo(const QString& program, const QString& folder);

// Runs program as uid/gid 65534 with setpriv; returns the exit code, or -1 when it could not run.
int runAsNobody(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

} // namespace testsupport

namespace testsupport {

// A temporary folder whose path holds no letter but s, w, f and t ("/tmp/swf<pid>-<n>"), for tests
// where letters of the path itself would match a mask.
class PlainDir {
  public:
    PlainDir();
    ~PlainDir();
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + u'/' + name; }

  private:
    QString m_path;
};

// Creates files (with their own name as content) and, for names ending in "/", folders.
void makeTree(const QString& root, const QStringList& entries);
// Every file and folder below root, relative, sorted; folders end in "/"; links are not followed.
QStringList listTree(const QString& root);

// A chain of `depth` folders named "d" below root (which must exist), the last holding a file named
// leaf when one is given. Made by descriptors, so depth is not bounded by PATH_MAX. False on failure.
bool makeDeepTree(const QString& root, int depth, const char* leaf = nullptr);
// Removes root with everything in it however deep, by the program's own walk.
void removeDeepTree(const QString& root);

// Puts this process (and every process it starts from now on) into a mount namespace of its own, whose
// mounts are private: what the suite mounts is never seen by the system, and goes when the suite ends.
// False when that cannot be done; the mount fixtures below call it first and mount nothing then.
bool enterPrivateMountNamespace();
// Why the mount fixtures cannot be used here (not root; a chroot whose "/" is no mount point, where
// mounts could not be kept private), or an empty text when they can.
QString mountsUnavailable();

} // namespace testsupport

// Skips the test, saying why, where the mount fixtures cannot be used.
#define SKIP_UNLESS_PRIVATE_MOUNTS()                                                                         \
    do {                                                                                                     \
        if (const QString why = testsupport::mountsUnavailable(); !why.isEmpty())                            \
            QSKIP(qPrintable(why));                                                                          \
    } while (false)

namespace testsupport {

// Bind-mounts source onto folder for the life of the object: the same file system seen a second time,
// as a chroot's or a container's /home is.
class BindMount {
  public:
    BindMount(const QString& source, const QString& folder);
    ~BindMount();
    bool ok() const { return m_ok; }

  private:
    QString m_folder;
    bool m_ok = false;
};

// Mounts a fresh tmpfs on folder for the life of the object: a second file system for tests.
class TmpfsMount {
  public:
    // options: mount options of tmpfs ("size=64m,mode=0777"...).
    explicit TmpfsMount(const QString& folder, const QString& options = QStringLiteral("size=64m"));
    ~TmpfsMount();
    bool ok() const { return m_ok; }

  private:
    QString m_folder;
    bool m_ok = false;
};

// A disk image of its own file system, made by a mkfs program and mounted through a loop device at
// folder/disk for the life of the object (in the private mount namespace).
class DiskImage {
  public:
    // mkfs: the program (mkfs.ext4, mkfs.btrfs), options: its words before the image's path.
    DiskImage(const QString& folder, const QString& mkfs, const QStringList& options, int megabytes);
    ~DiskImage();
    // Where it is mounted, once it is.
    QString path() const { return m_mountPoint; }
    bool mounted() const { return m_mounted; }
    // The image could not be made at all: a fault, where one that cannot be mounted here is a skip.
    bool broken() const { return m_broken; }
    QString why() const { return m_why; }

  private:
    QString m_mountPoint;
    bool m_mounted = false;
    bool m_broken = false;
    QString m_why;
};

} // namespace testsupport
