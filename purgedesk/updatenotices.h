#pragma once
// The main window's update notices: once a run, a second after the start, the update check runs on a
// thread of its own; a notice the server sends is shown by the window's thread, and an offer of a
// newer version becomes the update popup. The window only holds this object and its menu entry.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QTimer;
class QWidget;

namespace sweepfold {

class UpdateCheck;
class UpdatePopup;

class UpdateNotices : public QObject {
    Q_OBJECT
  public:
    // window: the parent of the notice and the popup. menuEntry: "Update Notifications", enabled (by
    // enable, which the window may hold back while its commands wait) once the check is done, and
    // unchecked when the stored choice says so.
    UpdateNotices(QWidget* window, QAction* menuEntry, std::function<void(QAction*)> enable);
    ~UpdateNotices() override;

    // The file of the check's own settings (ShowUpdate), per user.
    static QString storeFile();
    // Writes the menu entry's state; it takes effect at the next start. A store that cannot be written
    // changes nothing.
    void storeChoice();
    UpdatePopup* popup() const;
    bool done() const;
    bool running() const { return m_check && !done(); }
    // The check's time-outs (0: its own).
    void setTimeout(int ms) { m_timeoutMs = ms; }

  private:
    void tick();

    QWidget* m_window;
    QAction* m_menuEntry;
    std::function<void(QAction*)> m_enable;
    QTimer* m_timer = nullptr;
    std::unique_ptr<UpdateCheck> m_check;
    QPointer<QWidget> m_popup;
    int m_timeoutMs = 0;
};

} // namespace sweepfold
