#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

QString writeJobFile(const QString& path, const QList<sweepfold::Target>& targets) {
    sweepfold::JobFileWriter writer(path);
    for (const sweepfold::Target& t : targets)
        if (!writer.add(t))
            return t.path + QStringLiteral(": ") + sweepfold::jobLineProblem(t);
    return writer.commit();
}

QList<sweepfold::JobEntry> readJobEntries(QByteArrayView bytes) {
    sweepfold::JobReader reader(bytes);
    QList<sweepfold::JobEntry> entries;
    for (sweepfold::JobEntry e; reader.next(e);)
        entries.append(std::move(e));
    return entries;
}

QString binDir() {
    return QStringLiteral(SWEEPFOLD_BIN_DIR);
}
QString testBinDir() {
    return QStringLiteral(SWEEPFOLD_TESTBIN_DIR);
}
QString helperPath() {
    return testBinDir() + QStringLiteral("/sweepfold_testhelper");
}

bool isRoot() {
    return ::geteuid() == 0;
}

void useTemporaryHome(const QTemporaryDir& home) {
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath("run")));
    QDir().mkpath(home.filePath("run"));
    QFile::setPermissions(home.filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("fixture: cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString mountsUnavailable() {
    static const QString why = []() -> QString {
        if (!isRoot())
            return QStringLiteral("mounting needs root");
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("no mount namespace of its own: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        // A chroot whose "/" is no mount point cannot make its mounts private: they would reach the
        // system around it.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("mounts cannot be kept private here (\"/\" is no mount point?): ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }();
    return why;
}

bool enterPrivateMountNamespace() {
    return mountsUnavailable().isEmpty();
}

BindMount::BindMount(const QString& source, const QString& folder) : m_folder(folder) {
    if (enterPrivateMountNamespace())
        m_ok = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), source, folder}) == 0;
}

BindMount::~BindMount() {
    if (m_ok)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
}

ReadOnlyMount::ReadOnlyMount(const QString& folder) : m_folder(folder) {
    if (!enterPrivateMountNamespace())
        return;
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, folder}) != 0)
        return;
    m_ok = QProcess::execute(QStringLiteral("mount"),
                             {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), folder}) == 0;
    if (!m_ok)
        QProcess::execute(QStringLiteral("umount"), {folder});
}

ReadOnlyMount::~ReadOnlyMount() {
    if (m_ok)
        QProcess::execute(QStringLiteral("umount"), {m_folder});
}

QString copyProgramTo(const QString& program, const QString& folder) {
    const QString target = folder + u'/' + QFileInfo(program).fileName();
    QFile::remove(target);
    if (!QFile::copy(program, target))
        qFatal("fixture: cannot copy %s", qPrintable(program));
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
    return target;
}

int runAsNobody(const QString& program, const QStringList& arguments, QByteArray* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), program} +
                arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitCode();
}

} // namespace testsupport

#include <QDirIterator>
#include <atomic>

namespace testsupport {

PlainDir::PlainDir() {
    static std::atomic<int> counter{0};
    m_path = QStringLiteral("/tmp/swf%1-%2").arg(::getpid()).arg(counter++);
    QDir(m_path).removeRecursively();
    QDir().mkpath(m_path);
}

namespace {
// By bytes, for names that are not valid UTF-8 (QDir would miss them), on the tree's own file system.
int openUp(const char* path, const struct stat* st, int type, FTW*) {
    if (type == FTW_D || type == FTW_DNR)
        ::chmod(path, (st->st_mode & 07777) | S_IRWXU);
    return 0;
}
int removeEntry(const char* path, const struct stat*, int type, FTW*) {
    if (type == FTW_DP || type == FTW_D || type == FTW_DNR)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}
} // namespace

PlainDir::~PlainDir() {
    const QByteArray path = QFile::encodeName(m_path);
    ::nftw(path.constData(), openUp, 64, FTW_PHYS | FTW_MOUNT);
    ::nftw(path.constData(), removeEntry, 64, FTW_PHYS | FTW_MOUNT | FTW_DEPTH);
}

void makeTree(const QString& root, const QStringList& entries) {
    for (const QString& e : entries) {
        if (e.endsWith(u'/'))
            QDir().mkpath(root + u'/' + e);
        else
            writeFile(root + u'/' + e, e.toUtf8());
    }
}

QStringList listTree(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString rel = path.mid(root.size() + 1);
        if (info.isDir() && !info.isSymLink())
            rel += u'/';
        out << rel;
    }
    out.sort();
    return out;
}

TmpfsMount::TmpfsMount(const QString& folder, const QString& options) : m_folder(folder) {
    if (enterPrivateMountNamespace())
        m_ok = QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                  options, QStringLiteral("tmpfs"), folder}) == 0;
}

bool makeDeepTree(const QString& root, int depth, const char* leaf) {
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < depth; ++i) {
        if (::mkdirat(fd, "d", 0755) != 0 && errno != EEXIST) {
            ::close(fd);
            return false;
        }
        const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = child;
    }
    if (fd < 0)
        return false;
    bool ok = true;
    if (leaf) {
        const int file = ::openat(fd, leaf, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ok = file >= 0 && ::close(file) == 0;
    }
    ::close(fd);
    return ok;
}

void removeDeepTree(const QString& root) {
    // The program's own walk, which costs what the tree holds: rm -rf slows down with the square of
    // the depth.
    QProcess::execute(helperPath(), {QStringLiteral("engine"), QStringLiteral("permanent"), root + u'|'});
}

TmpfsMount::~TmpfsMount() {
    if (m_ok)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
}

DiskImage::DiskImage(const QString& folder, const QString& mkfs, const QStringList& options, int megabytes)
    : m_mountPoint(folder + QStringLiteral("/disk")) {
    if (QStandardPaths::findExecutable(mkfs).isEmpty()) {
        m_why = mkfs + QStringLiteral(" is not installed");
        return;
    }
    const QString image = folder + QStringLiteral("/disk.img");
    QDir().mkpath(m_mountPoint);
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20) ||
        QProcess::execute(mkfs, options + QStringList{image}) != 0) {
        m_broken = true;
        m_why = mkfs + QStringLiteral(" could not make ") + image;
        return;
    }
    m_mounted = enterPrivateMountNamespace() &&
                QProcess::execute(QStringLiteral("mount"),
                                  {QStringLiteral("-o"), QStringLiteral("loop"), image, m_mountPoint}) == 0;
    if (!m_mounted)
        m_why = QStringLiteral("no loop device, or no such file system in this kernel, to mount ") + image;
}

DiskImage::~DiskImage() {
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
}

} // namespace testsupport
