/*
 * Opens or creates a lock file and keeps a shared flock on its descriptor until destruction; each
 * failure on the way leaves m_fd at -1.
 */
#include "instancelock.h"
#include "runtimefolder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sweepfold::platform {

InstanceLock::InstanceLock(const QString& folder) {
    const QString dir = folder.isEmpty() ? runtimeFolder() : folder;
    if (dir.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/KESTOVA_Sweepfold.lock"));
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // LOCK_NB makes a conflicting exclusive lock fail here at once instead of blocking the
    // constructor.
    if (m_fd >= 0 && ::flock(m_fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

InstanceLock::~InstanceLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace sweepfold::platform
