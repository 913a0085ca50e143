/*
 * Runs the update check once in the life of the window and turns its result into a menu state and,
 * where asked for, a popup. A one-second timer drives it: the first tick gathers the setup and
 * starts the check's thread, later ticks poll until it is done, and the last one stops the timer.
 * The check's thread touches no widget itself; its notice reaches the window's thread through the
 * blocking call in showNotice.
 */
#include "updatenotices.h"
#include "appidentity.h"
#include "messagedialog.h"
#include "settings.h"
#include "translator.h"
#include "updatecheck.h"
#include "updatepopup.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

namespace sweepfold {

UpdateNotices::UpdateNotices(QWidget* window, QAction* menuEntry, std::function<void(QAction*)> enable)
    : QObject(window), m_window(window), m_menuEntry(menuEntry), m_enable(std::move(enable)) {
    // Its first tick starts the update check; later ticks wait for its end.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &UpdateNotices::tick);
    m_timer->start();
}

// Defaulted here because the unique_ptr needs the whole of UpdateCheck, which the header only
// declares.
UpdateNotices::~UpdateNotices() = default;

QString UpdateNotices::storeFile() {
    const AppIdentity& identity = appIdentity();
    return perUserSettingsFolder(identity.company, identity.product) + QLatin1String(kUpdateStoreFileName);
}

// Null once the popup has closed, since closing deletes it and the QPointer follows.
UpdatePopup* UpdateNotices::popup() const {
    return qobject_cast<UpdatePopup*>(m_popup.data());
}

bool UpdateNotices::done() const {
    return m_check && m_check->done();
}

void UpdateNotices::tick() {
    if (!m_check) {
        m_check = std::make_unique<UpdateCheck>();
        const AppIdentity& identity = appIdentity();
        UpdateCheckSetup setup;
        setup.storeFile = storeFile();
        setup.today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        setup.address = serverHost() + QLatin1String(kUpdateCheckPath);
        setup.appTitle = identity.title;
        setup.appVersion = identity.version;
        setup.localeName = userLocaleName(QLocale());
        if (m_timeoutMs > 0)
            setup.timeoutMs = m_timeoutMs;
        // The notice is shown by the window thread; the check waits until it is dismissed. The box
        // is raised through the application object, which outlives the window.
        QPointer<QWidget> window(m_window);
        // May only be called off the application's thread, since a blocking queued call to the
        // calling thread itself deadlocks. The QPointer turns null when the window goes, so the
        // box then has no parent.
        setup.showNotice = [window](const QString& notice) {
            QMetaObject::invokeMethod(
                qApp,
                [window, notice] {
                    showMessageDialog(notice, DialogKind::Warning, DialogOk, translate("IMPORTANT"), {},
                                      window.data());
                },
                Qt::BlockingQueuedConnection);
        };
        QDir().mkpath(QFileInfo(setup.storeFile).absolutePath());
        m_check->start(std::move(setup));
        return;
    }
    if (!m_check->done())
        return;
    m_timer->stop();
    const UpdateCheckResult& result = m_check->result();
    // A failed check gets here too, so the entry does not stay disabled for want of a reply.
    m_enable(m_menuEntry);
    if (result.showUpdateSetting == 0)
        m_menuEntry->setChecked(false);
    if (result.noticeRequested && !m_popup)
        m_popup = new UpdatePopup(result.latestVersion, result.downloadUrl, m_window);
}

void UpdateNotices::storeChoice() {
    const QString file = storeFile();
    QDir().mkpath(QFileInfo(file).absolutePath());
    try {
        SettingsIni(file).write(setting::ShowUpdate, m_menuEntry->isChecked() ? 1 : 0);
    } catch (const SettingsWriteError&) {
    }
}

} // namespace sweepfold
