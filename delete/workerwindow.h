#pragma once
// The worker window: progress bar, Hide Details and Cancel, the black log
// with one coloured line per target, and the optional 3-2-1 countdown before it closes itself.

#include "engine.h"
#include "taskbarprogress.h"
#include "trash.h"
#include "trashjournal.h"
#include "workerstartup.h"

#include <QStringList>
#include <QThread>
#include <QWidget>

class QMenu;
class QAction;
class QProgressBar;
class QPushButton;
class QPlainTextEdit;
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

    // The start-up sequence; false when the worker must end at once (no job pending).
    bool initialize(const QString& programFile);
    // The command-line words the job reads when it starts (default: the program's arguments).
    void setArguments(const QStringList& arguments) { m_arguments = arguments; }

    bool jobRunning() const { return m_jobRunning; }
    bool jobFinished() const { return m_jobFinished; }
    QString logText() const;
    const QList<LogLine>& logLines() const { return m_log; }
    int progressPosition() const;
    int progressMaximum() const;
    int taskbarValue() const { return m_taskbar.value(); }
    bool cancelVisible() const;
    QPushButton* restoreButton() const { return m_restoreButton; }

    void toggleDetails();
    void requestCancel();
    // Restore All: gives back every item the Trash job of this window moved.
    void restoreAll();
    void copyLog();
    void selectAllLog();
    void handleWindowMessage(const platform::WindowMessage& message);

  signals:
    void targetStarted(int index); // about to hand target `index` to the engine
    void jobEnded();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void startJob();
    void beginRestore();
    QString journalPath() const;
    void countDown();
    void processNext();
    void targetDone(const LogLine& line);
    void advanceProgress(int steps = 1);
    void itemsDone(const QList<LogLine>& lines); // a batch of a restore
    void cancelJob();
    void completeJob();
    void endJob();
    void appendLog(const LogLine& line);
    void appendLog(const QList<LogLine>& lines);
    void setClientHeight(int height);

    WorkerStartup m_startup;
    QStringList m_arguments;

    QProgressBar* m_progressBar = nullptr;
    QWidget* m_buttonPanel = nullptr;
    QPushButton* m_detailsButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QPlainTextEdit* m_logView = nullptr;
    QMenu* m_logMenu = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_selectAllAction = nullptr;
    QTimer* m_startTimer = nullptr;
    QTimer* m_autoCloseTimer = nullptr;
    platform::TaskbarProgress m_taskbar;
    platform::CloseChannelServer* m_closeChannel = nullptr;

    // Job state. The file-system work of a target runs on m_engineThread so the window keeps
    // painting; Cancel and the close request are looked at only between targets.
    platform::Trash m_trash;
    DeletionEngine m_engine{m_trash};
    QThread m_engineThread;
    QObject* m_engineContext = nullptr;
    QList<JobEntry> m_job;
    // A Trash job records what it moved here; a restore works through those items instead of m_job.
    platform::TrashJournal m_journal;
    std::vector<platform::TrashedItem> m_restoreItems;
    platform::TrashRestorer m_restorer; // used on m_engineThread only
    bool m_restoreMode = false;
    qsizetype m_total = 0;
    qsizetype m_next = 0;
    bool m_permanentMode = false;
    bool m_autoCloseRequested = false;
    bool m_cancelRequested = false;
    bool m_jobRunning = false;
    bool m_jobFinished = false;
    bool m_closePending = false;
    int m_countdown = 0;
    QList<LogLine> m_log;
};

} // namespace sweepfold
