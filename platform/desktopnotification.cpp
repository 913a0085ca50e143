/*
 * Talks to the desktop's notification service through blocking calls and turns a click on its own
 * action into actionInvoked. The constructor subscribes to the service's signal before anything is
 * shown. The id of the last notice shown, kept in m_id, ties later calls and signals to it.
 */
#include "desktopnotification.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

namespace sweepfold::platform {

namespace {
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
constexpr char kActionKey[] = "default-action-of-sweepfold";
// A server that does not answer at once is not waited for: the window has a job's end to show.
constexpr int kTimeoutMs = 2000;
} // namespace

DesktopNotification::DesktopNotification(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {
    m_bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                  QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
}

bool DesktopNotification::show(const QString& summary, const QString& body, const QString& actionLabel) {
    if (!m_bus.isConnected())
        return false;
    QStringList actions;
    if (!actionLabel.isEmpty()) {
        QDBusMessage ask =
            QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                           QLatin1String(kInterface), QStringLiteral("GetCapabilities"));
        // An invalid reply, such as after a timeout, costs only the button; the notice is still
        // sent.
        const QDBusReply<QStringList> capabilities = m_bus.call(ask, QDBus::Block, kTimeoutMs);
        if (capabilities.isValid() && capabilities.value().contains(QLatin1String("actions")))
            actions << QLatin1String(kActionKey) << actionLabel;
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                         QLatin1String(kInterface), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("sweepfold"));
    // m_id names the notice to replace: 0 on the first call makes a new one, and a later call
    // takes the place of the earlier one. The -1 leaves the time on screen to the server.
    notify << QStringLiteral("Sweepfold") << m_id << QStringLiteral("sweepfold") << summary << body << actions
           << hints << -1;
    const QDBusReply<uint> reply = m_bus.call(notify, QDBus::Block, kTimeoutMs);
    if (!reply.isValid())
        return false;
    m_id = reply.value();
    return true;
}

void DesktopNotification::onActionInvoked(uint id, const QString& key) {
    // The service may also signal clicks on other programs' notices, hence the test of id and key.
    if (m_id != 0 && id == m_id && key == QLatin1String(kActionKey))
        emit actionInvoked();
}

} // namespace sweepfold::platform
