/*
 * Settles on one per-user path, creates the folder if it is missing, and returns it only after
 * checking what is really there.
 */
#include "runtimefolder.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold::platform {

bool isPrivateFolder(const QString& folder) {
    struct stat st {};
    // lstat does not follow a link, so a link in the folder's place fails S_ISDIR below.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return false;
    // Mode 0750 & 077 leaves 050, so group access alone is enough to refuse.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

QString runtimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    const QString folder = !xdg.isEmpty() && xdg.startsWith('/')
                               ? QFile::decodeName(xdg) + QStringLiteral("/sweepfold")
                               : QStringLiteral("/tmp/sweepfold-%1").arg(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateFolder(folder) ? folder : QString();
}

} // namespace sweepfold::platform
