/*
 * Asks the file manager over the session bus to select the path, and opens the folder that holds
 * it when there is no such service or the message cannot be sent.
 */
#include "filemanager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace sweepfold::platform {

namespace {
constexpr char kService[] = "org.freedesktop.FileManager1";
}

void showInFileManager(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()) {
        const QString service = QLatin1String(kService);
        // A service that is not running yet still counts if the bus can start it.
        const bool available = bus.interface()->isServiceRegistered(service).value() ||
                               bus.interface()->activatableServiceNames().value().contains(service);
        if (available) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                               service, QStringLiteral("ShowItems"));
            call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
            // send() does not wait for a reply, so an error from the file manager does not lead to
            // the fallback.
            if (bus.send(call))
                return;
        }
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()));
}

} // namespace sweepfold::platform
