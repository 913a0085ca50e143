#pragma once
// The worker window: progress bar, Hide Details and Cancel, the black log with one coloured line per
// target, and the optional 3-2-1 countdown before it closes itself. The job itself is a JobSession,
// which runs on a thread of its own; the window only shows what it reports.

#include "desktopnotification.h"
#include "jobsession.h"
#include "logmodel.h"
#include "taskbarprogress.h"
#include "workerstartup.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QSortFilterProxyModel;
class QMenu;
class QAction;
class QListView;
class QProgressBar;
class QPushButton;
class QTimer;

namespace sweepfold::platform {
class CloseChannelServer;
struct WindowMessage;
} // namespace sweepfold::platform

namespace sweepfold {

class WorkerWindow : public QWidget {
    Q_OBJECT
  public:
    explicit WorkerWindow(QWidget* parent = nullptr);
    ~WorkerWindow() override;

    // When the job starts: once the window is shown, or at once, while the window is being built.
    enum class JobStart { WhenShown, AtOnce };
    // The start-up sequence; false when the worker must end at once (no job pending). arguments are
    // the command-line words (default: the program's own).
    bool initialize(const QString& programFile, const std::optional<QStringList>& arguments = std::nullopt,
                    JobStart jobStart = JobStart::WhenShown);

    bool jobRunning() const { return m_jobRunning; }
    bool jobFinished() const { return m_jobFinished; }
    QString logText() const { return m_log->text(); }
    QList<LogLine> logLines() const;
    const LogModel& log() const { return *m_log; }
    int progressPosition() const;
    int progressMaximum() const;
    int taskbarValue() const { return m_taskbar.value(); }
    bool cancelVisible() const;
    QPushButton* restoreButton() const { return m_restoreButton; }
    QPushButton* besideButton() const { return m_besideButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QString progressText() const;
    // The folder the job is working in, as last shown (empty once the job has ended).
    QString currentFolderText() const;
    // The job's last word (the summary, or why it stopped), wrapped to the window's width.
    QString summaryText() const;
    QLabel* summaryLabel() const { return m_summaryLabel; }
    // Whether the log shows only the red and yellow lines.
    void setProblemsOnly(bool only);
    QCheckBox* problemsOnlyBox() const { return m_problemsOnly; }
    // A job that ran at least this long tells the desktop when it ends, unless its window is active.
    void setNotifyAfter(int milliseconds) { m_notifyAfterMs = milliseconds; }
    // For tests: called on the job's thread once target (or item) index has started.
    void setBeforeTarget(std::function<void(qint64)> hook) { m_session->setBeforeTarget(std::move(hook)); }

    void toggleDetails();
    void requestCancel();
    // Restore All: gives back every item the Trash job of this window moved.
    void restoreAll();
    void copyLog();
    void selectAllLog();
    void handleWindowMessage(const platform::WindowMessage& message);

  signals:
    void jobEnded();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* buildProgressBar();
    void buildButtons();
    void buildLog();
    void buildWindow();
    void connectKeys();
    void connectSession();
    void startJob();
    // Opens the job once and starts it; false when it could not start (see JobSession::start).
    bool beginJob(bool orHere);
    void beginRestore();
    void restoreBeside();
    void prepareRestore();
    void countDown();
    void onStarted(qint64 total);
    void onBatch(const QList<WorkResult>& results);
    void onFinished(JobSession::End end);
    void onStopSignal();
    void cancelJob();
    void stopJob();
    void completeJob();
    void endJob();
    void appendLog(const LogLine& line);
    void captionButtons();
    void showProgress();
    // Refreshes the count of entries done and the folder, a few times a second while a job runs.
    void refreshProgress();
    void setSummary(LogColor color, const QString& text);
    void notifyDesktop();
    // Where the buttons end and the log begins.
    int panelBottom() const;
    void setClientHeight(int height);

    WorkerStartup m_startup;
    WorkerOptions m_options;

    QProgressBar* m_progressBar = nullptr;
    QWidget* m_buttonPanel = nullptr;
    QPushButton* m_detailsButton = nullptr;
    QLabel* m_confinementLabel = nullptr;
    QLabel* m_folderLabel = nullptr;
    QLabel* m_summaryLabel = nullptr;
    QCheckBox* m_problemsOnly = nullptr;
    QSortFilterProxyModel* m_shownLog = nullptr;
    QTimer* m_progressTimer = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QPushButton* m_besideButton = nullptr;
    LogModel* m_log = nullptr;
    QListView* m_logView = nullptr;
    QMenu* m_logMenu = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_selectAllAction = nullptr;
    QTimer* m_startTimer = nullptr;
    QTimer* m_autoCloseTimer = nullptr;
    platform::TaskbarProgress m_taskbar;
    platform::CloseChannelServer* m_closeChannel = nullptr;

    // Job state. The session runs the job on its own thread; Cancel, Escape and closing the window stop
    // it at its next item, while a close asked for by the main program waits for the job's end.
    JobSession* m_session = nullptr;
    bool m_restoreMode = false;
    qint64 m_total = 0;
    qint64 m_done = 0;
    bool m_jobRunning = false;
    bool m_jobOpened = false;
    bool m_jobFinished = false;
    bool m_closePending = false;
    bool m_jobStopped = false; // by Cancel, a close or a signal
    int m_countdown = 0;
    QElapsedTimer m_clock;
    int m_notifyAfterMs = 10000;
    platform::DesktopNotification* m_notification = nullptr;
};

} // namespace sweepfold
