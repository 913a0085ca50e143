/*
 * Stores the latest percentage and state, then broadcasts both in one D-Bus signal per setProgress
 * call, with no reply awaited.
 */
#include "taskbarprogress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <unistd.h>

namespace sweepfold::platform {

TaskbarProgress::TaskbarProgress(QString desktopFile)
    : m_appUri(QStringLiteral("application://") + desktopFile) {}

void TaskbarProgress::setProgress(int percent, State state) {
    m_value = qBound(0, percent, 100);
    m_state = state;
    publish();
}

void TaskbarProgress::publish() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The process id in the object path keeps the signals of several running copies apart.
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(::getpid()),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    // Sent as a fraction: 45 becomes 0.45. Dividing by the integer 100 would give 0 for everything
    // below 100.
    properties.insert(QStringLiteral("progress"), m_value / 100.0);
    properties.insert(QStringLiteral("progress-visible"), m_state == State::Normal);
    signal << m_appUri << properties;
    bus.send(signal);
}

} // namespace sweepfold::platform
