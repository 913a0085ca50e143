#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace testsupport {

QString binDir() { return QStringLiteral(SWEEPFOLD_BIN_DIR); }
QString testBinDir() { return QStringLiteral(SWEEPFOLD_TESTBIN_DIR); }
QString helperPath() { return testBinDir() + QStringLiteral("/sweepfold_testhelper"); }

bool isRoot() { return ::geteuid() == 0; }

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

ReadOnlyMount::ReadOnlyMount(const QString& folder) : m_folder(folder) {
    if (!isRoot())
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
                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
    return target;
}

int runAsNobody(const QString& program, const QStringList& arguments, QByteArray* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                   QStringLiteral("--clear-groups"), program} +
                                           arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitCode();
}

} // namespace testsupport
