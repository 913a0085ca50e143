// The main window: start-up, placement, the window operations and the Settings and Help commands.

#include "mainwindow.h"
#include "aboutwindow.h"
#include "preview.h"
#if SWEEPFOLD_ONLINE
#include "updatenotices.h"
#endif
#include "appidentity.h"
#include "filemanager.h"
#include "languageid.h"
#include "languagewindow.h"
#include "messagedialog.h"
#include "targetlisteditor.h"
#include "targetlistview.h"
#include "translator.h"
#include "workerlauncher.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <unistd.h>

namespace sweepfold {

namespace {

// The host of the maker's web server; set by the build.
#ifndef SWEEPFOLD_SERVER_HOST
#define SWEEPFOLD_SERVER_HOST "www.kestova.com"
#endif

} // namespace

QString helpPageName(const QString& product); // below

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    m_targetList = new TargetListEditor(this);
    connect(m_targetList, &TargetListEditor::busyChanged, this, &MainWindow::setListBusy);
    buildMenus();
    buildBars();
    resize(510, 455);

    m_workerCheckTimer = new QTimer(this);
    m_workerCheckTimer->setSingleShot(true);
    m_workerCheckTimer->setInterval(1);
    connect(m_workerCheckTimer, &QTimer::timeout, this, &MainWindow::checkWorkerPresent);
    m_placementTimer = new QTimer(this);
    m_placementTimer->setObjectName(QStringLiteral("placementTimer"));
    m_placementTimer->setSingleShot(true);
    m_placementTimer->setInterval(200);
    connect(m_placementTimer, &QTimer::timeout, this, &MainWindow::storePlacement);
    m_commandLineTimer = new QTimer(this);
    m_commandLineTimer->setSingleShot(true);
    m_commandLineTimer->setInterval(500);
    connect(m_commandLineTimer, &QTimer::timeout, this, &MainWindow::runCommandLineFile);
#if SWEEPFOLD_ONLINE
    // While a preview runs every command waits: the entry then comes back with the others.
    m_updateNotices = new UpdateNotices(this, action(Command::UpdateNotifications), [this](QAction* entry) {
        if (m_preview)
            m_suspendedActions.append(entry);
        else
            entry->setEnabled(true);
    });
#endif
}

MainWindow::~MainWindow() = default;

// Kept whole: the start-up steps in the order they must run (identity, settings folder, placement,
// language, options, the remembered list, captions, timers), each depending on the ones before.
void MainWindow::initialize(const QString& programFile) {
    const AppIdentity identity = ownAppIdentity();
    setAppIdentity(identity);
    setWindowTitle(identity.title);
    m_targetList->setSeparator(localeListSeparator());
    m_programFolder = QFileInfo(programFile).absolutePath();
    m_settingsFolder = resolveSettingsFolder(m_programFolder, identity.company, identity.product);
    clearLeftovers(m_settingsFolder);
    m_settings = std::make_unique<SettingsIni>(m_settingsFolder + QLatin1String(kSettingsFileName));
    m_launcher = new WorkerLauncher(m_programFolder, m_settingsFolder, *m_settings, this);
    connect(m_launcher, &WorkerLauncher::workerStarted, this, &MainWindow::workerStarted);
    const SettingsIni& ini = *m_settings;

    // Placement: position only when both coordinates are stored; a size larger than the screen is ignored.
    const QRect screenRect = (screen() ? screen() : QGuiApplication::primaryScreen())->geometry();
    if (ini.exists(setting::Left) && ini.exists(setting::Top))
        move(ini.read(setting::Left), ini.read(setting::Top));
    else
        move(screenRect.center() - rect().center());
    const int w = ini.read(setting::Width);
    const int h = ini.read(setting::Height);
    resize(w != 0 && w <= screenRect.width() ? w : width(),
           h != 0 && h <= screenRect.height() ? h : height());
    fitOnScreen();
    if (ini.read(setting::WindowState) == QLatin1String(setting::kWindowMaximized))
        setWindowState(windowState() | Qt::WindowMaximized);
    m_savePlacement = true;

    translator().loadLanguage(m_programFolder, ini.read(setting::LanguageFile), userDefaultUiLanguage());
    installQtTranslations(translator());

    if (ini.read(setting::Remember) == 0)
        action(Command::RememberSettings)->setChecked(false);
    // On unless the user turned it off (and settings are remembered).
    action(Command::AskBeforePermanentDelete)
        ->setChecked(!action(Command::RememberSettings)->isChecked() ||
                     ini.read(setting::AskBeforePermanentDelete) != 0);
    if (action(Command::RememberSettings)->isChecked()) {
        if (ini.read(setting::StayOnTop) == 1) {
            action(Command::StayOnTop)->setChecked(true);
            setWindowFlag(Qt::WindowStaysOnTopHint, true);
        }
        if (ini.read(setting::SmallButtons) == 1) {
            action(Command::SmallButtons)->setChecked(true);
            useSmallButtons();
        }
        for (Command id : {Command::AutoClosePopup, Command::RecognizeEnvironmentVariables,
                           Command::RecognizeNetworkDrives})
            if (ini.read(*commandInfo(id).setting) == 1)
                action(id)->setChecked(true);
        loadRememberedList();
    }
    translateCaptions();

    m_env = processEnvironmentFolders();
    const EnvironmentFolders menu = menuEnvironmentFolders(m_env);
    for (qsizetype i = 0; i < menu.names.size(); ++i) {
        // "&" would otherwise turn into an accelerator, and the click reads the caption back.
        QString caption = menu.names[i] + QStringLiteral("= ") + menu.values[i];
        m_envMenu->addAction(caption.replace(u'&', QLatin1String("&&")));
    }
    m_workerCheckTimer->start();
    m_commandLineTimer->start();
}

void MainWindow::loadRememberedList() {
    auto targets = readJobTargets(rememberedJobPath(m_settingsFolder));
    if (!targets) {
        m_targetList->addTarget(QDir::tempPath(), QStringLiteral("*.*"));
        return;
    }
    m_targetList->model().appendRaw(std::move(*targets));
}

int MainWindow::scaled(int x) const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const qint64 dpi = s ? qRound(s->logicalDotsPerInch()) : 96;
    return int((qint64(x) * dpi + 48) / 96);
}

void MainWindow::fitRadioButton(QRadioButton* button) {
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + scaled(30));
}

void MainWindow::useSmallButtons() {
    for (Command id : kLargeButtons)
        m_largeButtons[int(id)]->hide();
    for (Command id : kSmallButtons)
        m_smallButtons[int(id)]->show();
    m_buttonBar->setFixedHeight(scaled(26));
}

void MainWindow::useLargeButtons() {
    // The small ones go first: for a moment both sets would need room, and the window would grow to
    // give it.
    for (Command id : kSmallButtons)
        m_smallButtons[int(id)]->hide();
    for (Command id : kLargeButtons)
        m_largeButtons[int(id)]->show();
    m_buttonBar->setFixedHeight(scaled(30));
}

void MainWindow::showButtonMenu(QAbstractButton* button, QMenu* menu) {
    // A click on the button that closed its own menu must not open it again at once.
    if (button == m_lastMenuButton && menu == m_lastMenu && m_menuClosed.isValid() &&
        m_menuClosed.elapsed() < 100) {
        m_lastMenuButton = nullptr;
        m_lastMenu = nullptr;
        return;
    }
    menu->exec(button->mapToGlobal(QPoint(0, button->height())));
    m_menuClosed.start();
    m_lastMenuButton = button;
    m_lastMenu = menu;
}

void MainWindow::setStayOnTop(bool on) {
    action(Command::StayOnTop)->setChecked(on);
    const bool visible = isVisible();
    const QRect frame = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        // Changing the flag hides the window; it comes back where it was.
        setGeometry(frame);
        show();
    }
    QCoreApplication::processEvents();
}

void MainWindow::raiseStayOnTop() {
    if (writeSetting(setting::StayOnTop, 1))
        setStayOnTop(true);
}

void MainWindow::lowerStayOnTop() {
    if (writeSetting(setting::StayOnTop, 0))
        setStayOnTop(false);
}

int MainWindow::showHelpMenuWindow(QDialog& dialog) {
    const bool onTop = action(Command::StayOnTop)->isChecked();
    if (onTop)
        lowerStayOnTop();
    const int result = dialog.exec();
    if (onTop)
        raiseStayOnTop();
    return result;
}

bool MainWindow::writeSetting(const IntegerSetting& setting, int value) {
    try {
        m_settings->write(setting, value);
        return true;
    } catch (const SettingsWriteError& e) {
        showError(e.message());
        return false;
    }
}

void MainWindow::toggleOption(Command id) {
    // QAction has already flipped the mark; write the new state.
    writeSetting(*commandInfo(id).setting, action(id)->isChecked() ? 1 : 0);
}

void MainWindow::toggleAutoClose() {
    toggleOption(Command::AutoClosePopup);
}

void MainWindow::fitOnScreen() {
    // The screen the stored place lies on (another resolution, scale or font size since it was
    // stored): the window is shrunk to its work area and moved into it, so that no button is out of
    // reach. Room is left for the frame the window manager adds.
    const QScreen* on = QGuiApplication::screenAt(geometry().center());
    if (!on)
        on = QGuiApplication::screenAt(pos());
    if (!on)
        on = QGuiApplication::primaryScreen();
    if (!on)
        return;
    const QRect area = on->availableGeometry();
    constexpr int kFrame = 40;
    const QSize size = this->size()
                           .boundedTo(QSize(area.width() - kFrame / 2, area.height() - kFrame))
                           .expandedTo(minimumSize())
                           .expandedTo(minimumSizeHint());
    resize(size);
    const int x =
        std::clamp(pos().x(), area.left(), std::max(area.left(), area.right() - size.width() - kFrame / 2));
    const int y =
        std::clamp(pos().y(), area.top(), std::max(area.top(), area.bottom() - size.height() - kFrame));
    move(x, y);
}

void MainWindow::toggleAskBeforePermanentDelete() {
    toggleOption(Command::AskBeforePermanentDelete);
}

void MainWindow::toggleEnvironmentVariables() {
    toggleOption(Command::RecognizeEnvironmentVariables);
}

void MainWindow::toggleNetworkDrives() {
    toggleOption(Command::RecognizeNetworkDrives);
}

void MainWindow::toggleSmallButtons() {
    QAction* a = action(Command::SmallButtons);
    if (!writeSetting(setting::SmallButtons, a->isChecked() ? 1 : 0))
        return;
    if (a->isChecked())
        useSmallButtons();
    else
        useLargeButtons();
}

void MainWindow::toggleStayOnTop() {
    QAction* a = action(Command::StayOnTop);
    const bool wasOn = !a->isChecked(); // the click has flipped it already
    a->setChecked(wasOn);
    if (wasOn)
        lowerStayOnTop();
    else
        raiseStayOnTop();
}

void MainWindow::toggleRememberSettings() {
    QAction* a = action(Command::RememberSettings);
    const bool wasOn = !a->isChecked();
    a->setChecked(wasOn);
    if (writeSetting(setting::Remember, wasOn ? 0 : 1))
        a->setChecked(!wasOn);
}

void MainWindow::resetToDefaults() {
    const bool onTop = action(Command::StayOnTop)->isChecked();
    if (onTop)
        lowerStayOnTop();
    // The question stays the short one every restart asks; the second line says what is lost with it.
    const QString question = translate("Restart Application?") + QStringLiteral("\r\r") +
                             translate("Your settings and the remembered list of targets will be erased.");
    if (!askYesNo(question, this)) {
        if (onTop)
            raiseStayOnTop();
        return;
    }
    m_savePlacement = false;
    QFile::remove(m_settingsFolder + QLatin1String(kSettingsFileName));
    QFile::remove(rememberedJobPath(m_settingsFolder));
    QCoreApplication::processEvents();
    QProcess::startDetached(programFilePath(), {});
    quitProgram();
}

void MainWindow::quitProgram() {
    // Ends the loop without closing the window, so open workers are left running.
    QCoreApplication::exit(0);
}

QString helpPageName(const QString& product) {
    QString page;
    for (QChar c : product)
        page += (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c == u' ' ? u'-' : c;
    return page;
}

void MainWindow::openOnlineHelp() {
    const QString page = helpPageName(appIdentity().product);
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("http://%1/help/%2/").arg(QLatin1String(SWEEPFOLD_SERVER_HOST), page)));
}

void MainWindow::chooseLanguage() {
    const Translator& engine = translator();
    LanguageWindow window({engine.languageFileNames(), engine.languageName(), engine.languageFolder(),
                           m_settingsFolder, programFilePath(), m_settings.get()},
                          this);
    showHelpMenuWindow(window);
}

void MainWindow::showAbout() {
    AboutWindow window(
        m_programFolder, [this](QAbstractButton* b, QMenu* m) { showButtonMenu(b, m); }, this);
    showHelpMenuWindow(window);
}

void MainWindow::checkWorkerPresent() {
    // A folder of that name, or a file that cannot be run, is as good as missing.
    if (const QFileInfo worker(m_launcher->program()); worker.isFile() && worker.isExecutable())
        return;
    warnText(translate("A required file is missing:") + QStringLiteral("\r\rdelete\r\n\r") +
             translate("Please reinstall the software."));
}

void MainWindow::schedulePlacement() {
    // Written once the window has settled: a window manager restoring a maximized window sends its
    // state, size and position one after another, and the ones in between are none the user chose.
    // A drag writes once at its end instead of at every step.
    if (m_savePlacement)
        m_placementTimer->start();
}

void MainWindow::storePlacement() {
    m_placementTimer->stop();
    if (m_savePlacement) {
        try {
            const Qt::WindowStates state = windowState();
            if (state & Qt::WindowMinimized) {
                // nothing
            } else if (state & Qt::WindowMaximized) {
                m_settings->write(setting::WindowState, QLatin1String(setting::kWindowMaximized));
            } else {
                // Position of the frame, size of the client area: sizes never grow by the decorations
                // from one start to the next.
                // Wayland tells no window where it stands (Qt says 0,0 less the decorations): the
                // position stored stays as it was, for the next start on a desktop that places
                // windows where asked.
                if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
                    const QRect frame = frameGeometry();
                    m_settings->write(setting::Left, frame.x());
                    m_settings->write(setting::Top, frame.y());
                }
                m_settings->write(setting::Height, height());
                m_settings->write(setting::Width, width());
                m_settings->write(setting::WindowState, QLatin1String(setting::kWindowNormal));
            }
        } catch (const SettingsWriteError& e) {
            // Said once: a folder that cannot be written stays so for every later move of the window.
            if (!m_placementErrorShown) {
                m_placementErrorShown = true;
                showError(e.message());
            }
        }
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // LIST ALL takes half of the action bar, DELETE ALL the rest.
    if (watched == m_actionBar && event->type() == QEvent::Resize)
        m_largeButtons[int(Command::ListAll)]->setFixedWidth(m_actionBar->width() / 2);
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    schedulePlacement();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (m_placementTimer->isActive())
        m_placementTimer->start();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isVisible())
        schedulePlacement();
    // Once every widget has taken the new palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        QTimer::singleShot(0, this, &MainWindow::keepModeButtonsVisible);
}

void MainWindow::keepModeButtonsVisible() {
    // Styles fill a radio button's circle with the base colour and outline it with a shade of the
    // window's: under a dark palette both are dark, and which mode is chosen can hardly be seen.
    // There the circle takes a lighter fill, on which the mark (the text colour) stands out.
    QPalette radio = palette();
    const QColor window = radio.color(QPalette::Window);
    if (window.lightness() < 128) {
        radio.setColor(QPalette::Base, window.lighter(220));
        radio.setColor(QPalette::Text, radio.color(QPalette::WindowText));
    }
    for (QRadioButton* b : {m_recycleRadio, m_permanentRadio})
        if (b)
            b->setPalette(radio);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A preview under way is stopped first; the window closes once its walk has returned.
    if (m_preview) {
        m_preview->cancel();
        m_closeAfterPreview = true;
        event->ignore();
        return;
    }
    if (m_placementTimer->isActive())
        storePlacement();
    // The list is not saved: the remembered list is the last job started.
    closeOpenWorkers();
    event->accept();
}

void MainWindow::warn(const char* message, const QString& detail) {
    warnText(translate(message) + detail);
}

void MainWindow::warnText(const QString& text) {
    showWarning(text, this);
}

void MainWindow::showError(const QString& message) {
    showErrorBox(message, QLatin1String(kApplicationTitle), this);
}

} // namespace sweepfold
