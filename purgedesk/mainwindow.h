#pragma once
// The main window (MainWindow): the target list with its bars and menus. The window only wires events
// to the list model and plain functions; what those do lives beside it.

#include "commands.h"
#include "jobfile.h"
#include "jobhandover.h"
#include "pathrecognition.h"
#include "settings.h"
#include "targetlist.h"
#include "targetlisteditor.h"
#include "trashjournal.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QAbstractButton;
class QLabel;
class QMenu;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTableView;
class QTimer;
class QToolButton;
class QWidget;

namespace sweepfold {

class TargetListView;
class WorkerLauncher;
struct PreviewListing;
struct PreviewSizes;

class MainWindow : public QMainWindow {
    Q_OBJECT
  signals:
    // A preview has ended and its List window is shown.
    void previewShown(QWidget* list);
    // A worker was started with a job (or a restore) of this window.
    void workerStarted();
    // Restore Last Trash Job has counted the jobs and asked (or said that there is none).
    void restoreOffered();

  public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void initialize(const QString& programFile);

    // The target list and the commands that change it.
    TargetListEditor& targetList() const { return *m_targetList; }

    // Window operations shared by several commands.
    int scaled(int x) const;
    void fitRadioButton(QRadioButton* button);
    void useSmallButtons();
    void useLargeButtons();
    void showButtonMenu(QAbstractButton* button, QMenu* menu);
    void raiseStayOnTop();
    void lowerStayOnTop();
    // Runs a window of the Help menu modally, with Stay on Top suspended meanwhile.
    int showHelpMenuWindow(class QDialog& dialog);

    // Commands.
    void addFiles();
    void addFolders();
    void addSubfolders();
    void addRecursiveSubfolders();
    void addEnvironmentFolder(QAction* item);
    void removeSelected();
    void removeAll();
    // The Add and Remove buttons' menus, below whichever button shows.
    void showAddMenu();
    void showRemoveMenu();
    void toggleAutoClose();
    void toggleEnvironmentVariables();
    void toggleNetworkDrives();
    void toggleSmallButtons();
    void toggleStayOnTop();
    void toggleRememberSettings();
    void resetToDefaults();
    void quitProgram();
    void openOnlineHelp();
    void chooseLanguage(); // Language...
    void showAbout();      // About...
#if SWEEPFOLD_ONLINE
    // The update notices and feedback.
    void toggleUpdateNotifications();
    void sendFeedback(); // Send Feedback...
    class UpdateNotices* updateNotices() const {
        return m_updateNotices;
    }
#endif
    void showInFileManager();
    void checkWorkerPresent();

    // Editing and previewing.
    void editSelected(); // Edit: the button, the small button, "Edit..." and a double-click
    void listAll();
    void listSelected();
    // Runs the job's dry run of targets beside the window, then shows it in a new List window
    // (previewShown); a cancelled preview shows none.
    // question: the dry run is for the question before a permanent job, not for the List window.
    void previewTargets(const TargetStore& targets, bool question = false);

    // Jobs.
    void deleteAll();
    void toggleAskBeforePermanentDelete();
    // Moves and shrinks the window into the work area of the screen it lands on.
    void fitOnScreen();
    // Gives the Trash and Permanent buttons a fill that stands out under a dark palette.
    void keepModeButtonsVisible();
    // Chooses "Send to Trash" or "Permanently Delete".
    void setDeletionMode(DeletionMode mode);
    // The mode chosen with the Trash and Permanent buttons, which DELETE ALL and LIST ALL use.
    DeletionMode deletionMode() const;
    // File > Restore Last Trash Job...: asks, then hands the last Trash job's journal to the worker.
    void restoreLastTrashJob();
    void closeOpenWorkers();

    // Target-list files and the clipboard.
    void openTargetList();   // Load
    void saveTargetListAs(); // Save
    bool saveTargetList(const QString& path);
    void copyAllTargets();
    void pasteTargets();

    // Operation files and the command line.
    bool loadOperationFile(const QString& fileName);
    void openOperationFile();
    void saveCurrentOperationFile();
    void saveOperationFileAs();
    bool saveOperationFile(const QString& path);
    void runCommandLineFile();
    // File > Schedule This Operation File...: runs the current operation file at set times.
    void scheduleOperationFile();
    // The arguments runCommandLineFile looks at (default: the program's own, without its name).
    // The file named on the command line, exactly as named (empty: none); its job starts unless the
    // file is only opened for review (--open).
    // mode: --trash or --permanent, which wins over what an operation file says.
    void setCommandLine(const QByteArray& file, bool run = true, std::optional<DeletionMode> mode = {}) {
        m_commandLine = file;
        m_commandLineRuns = run;
        m_commandLineMode = mode;
        if (mode)
            setDeletionMode(*mode);
    }

    // Writes the placement keys now rather than when the window has settled.
    void storePlacement();
    // The command's action (in its menus), or null when it is in no menu of this build.
    QAction* action(Command id) const;
    // The command's large or small button, or null.
    QAbstractButton* button(Command id, bool small = false) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildMenus();
    // Says why a job or a restore did not start.
    void reportLaunchFailure(const struct LaunchFailure& failure);
    void buildBars();
    QWidget* buildTargetList(QWidget* central);
    QWidget* buildButtonBar(QWidget* central);
    QWidget* buildOptionBar(QWidget* central);
    QWidget* buildActionBar(QWidget* central);
    void translateCaptions();
    // One group of Alt keys for the menu bar, the large buttons and the two choices of how to delete.
    void assignWindowAltKeys();
    // Each menu a group of its own.
    void assignMenuAltKeys();
    void loadRememberedList();
    // While a preview or a walk for subfolders runs beside the window, nothing may change the list:
    // its commands wait and the cursor says so.
    void setListBusy(bool busy);
    void schedulePlacement();
    // Writes the option's new state, which its action holds already.
    void toggleOption(Command id);
    void setStayOnTop(bool on);
    bool writeSetting(const IntegerSetting& setting, int value);
    void warn(const char* message, const QString& detail = QString());
    void warnText(const QString& text);     // already translated
    void showError(const QString& message); // the standard error box, for failures of a command
    // A file chosen in a file dialog, or an empty text when the user cancelled.
    QString chooseFile(bool save, const QString& filter, const QString& defaultSuffix);
    bool writeTargetFile(const QString& path, const QStringList& lines, const QString& unwritable, bool bom);
    void finishPreview(bool completed);
    // Asks whether to give back the newest job that still has items in the Trash (none: says so).
    void offerToRestore(const std::optional<platform::TrashJob>& newest);
    // expectedItems: the entries the job will remove, when they were counted (0: not known).
    void startDeletion(qulonglong expectedItems = 0);
    // The space the job's dry run found is measured off the window's thread, then the question asked.
    void measureBeforePermanentDelete(PreviewListing listing);
    void askBeforePermanentDelete(const PreviewSizes& sizes);
    PathRewrites jobRewrites() const;
    void setCurrentOperationFile(const QString& file);
    QStringList pickFolders(bool several, bool translateTexts);

    // Identity, settings and options.
    QString m_programFolder;
    QString m_settingsFolder;
    std::unique_ptr<SettingsIni> m_settings;
    bool m_savePlacement = false;
    EnvironmentFolders m_env;
    QString m_currentOperationFile;
    DeletionMode m_operationFileMode = DeletionMode::Trash; // as the current file was read or saved
    bool m_noWarning = false;
    QByteArray m_commandLine;
    bool m_commandLineRuns = true;
    std::optional<DeletionMode> m_commandLineMode;

#if SWEEPFOLD_ONLINE
    class UpdateNotices* m_updateNotices = nullptr;
#endif

    // showButtonMenu's memory of the menu it showed last.
    QPointer<QAbstractButton> m_lastMenuButton;
    QPointer<QMenu> m_lastMenu;
    QElapsedTimer m_menuClosed; // since the last button menu closed

    TargetListEditor* m_targetList = nullptr;
    WorkerLauncher* m_launcher = nullptr;
    QWidget* m_buttonBar = nullptr;
    // By command; null where the command has no such button.
    std::array<QPushButton*, kCommandCount> m_largeButtons{};
    std::array<QToolButton*, kCommandCount> m_smallButtons{};
    QRadioButton* m_recycleRadio = nullptr;
    QRadioButton* m_permanentRadio = nullptr;
    QWidget* m_actionBar = nullptr;

    QMenu* m_fileMenu = nullptr;
    QMenu* m_settingsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_listMenu = nullptr;   // list
    QMenu* m_removeMenu = nullptr; // remove
    QMenu* m_addMenu = nullptr;    // add
    QMenu* m_envMenu = nullptr;
    std::array<QAction*, kCommandCount> m_commandActions{}; // null for commands in no menu
    QList<QAction*> m_suspendedActions;    // disabled while a preview runs, to be enabled again
    class PreviewJob* m_preview = nullptr; // the dry run under way
    QProgressDialog* m_listingProgress = nullptr;
    bool m_closeAfterPreview = false;
    bool m_previewAsks = false; // the running dry run ends in the question before a permanent job
    QTimer* m_workerCheckTimer = nullptr;
    QTimer* m_commandLineTimer = nullptr;
    QTimer* m_placementTimer = nullptr;
    bool m_placementErrorShown = false;
};

} // namespace sweepfold
