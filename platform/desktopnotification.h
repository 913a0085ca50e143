#pragma once
// A notice on the desktop through the freedesktop.org notification service
// (org.freedesktop.Notifications on the session bus): what a long job did, for a user who has turned
// to another window meanwhile, with an action button where the server offers actions.

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace sweepfold::platform {

class DesktopNotification : public QObject {
    Q_OBJECT
  public:
    explicit DesktopNotification(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);

    // Shows summary and body; actionLabel, when not empty and the server shows actions, becomes a
    // button that emits actionInvoked. False when no server answers (nothing is shown then).
    bool show(const QString& summary, const QString& body, const QString& actionLabel = QString());

  signals:
    void actionInvoked();

  private slots:
    void onActionInvoked(uint id, const QString& key);

  private:
    QDBusConnection m_bus;
    uint m_id = 0;
};

} // namespace sweepfold::platform
