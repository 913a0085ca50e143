#include "workerwindow.h"
#include "accessiblewindow.h"
#include "altkeys.h"
#include "closechannel.h"
#include "jobfile.h"
#include "languageid.h"
#include "stopsignals.h"
#include "translator.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <fcntl.h>

namespace sweepfold {

namespace {

constexpr int kProgressBoxHeight = 37;
// How often a running job's count and folder are shown anew: often enough to see it move, seldom
// enough to cost the job nothing it would notice.
constexpr int kProgressRefreshMs = 200;

// The log's red and yellow lines alone, for a long log with a few lines that matter.
class ProblemLines : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    bool filterAcceptsRow(int row, const QModelIndex&) const override {
        const auto* log = static_cast<const LogModel*>(sourceModel());
        return log->lineAt(row).color != LogColor::Lime;
    }
};

QString percentText(qint64 done, qint64 total) {
    const QLocale locale;
    return locale.toString(total > 0 ? done * 100 / total : 0) + locale.percent();
}

LogLine lineFor(const WorkResult& result) {
    if (result.restored)
        return restoreLine(QFile::encodeName(result.target.path).toStdString(), *result.restored);
    return resultLine(result.target, result.outcome);
}

} // namespace

WorkerWindow::WorkerWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("workerWindow"));
    platform::announceAsWindow(this);
    resize(536, 260);
    // A list of lines rather than a text document: a job of a million targets costs the window no
    // more than the lines the log keeps.
    m_log = new LogModel(this);
    // The job starts at the first turn of the event loop after the window is shown, unless it was
    // started before the window was built: it runs on a thread of its own, so the window paints
    // meanwhile and nothing is gained by waiting.
    m_startTimer = new QTimer(this);
    m_startTimer->setInterval(0);
    m_startTimer->setSingleShot(true);
    connect(m_startTimer, &QTimer::timeout, this, &WorkerWindow::startJob);
    m_autoCloseTimer = new QTimer(this);
    m_autoCloseTimer->setObjectName(QStringLiteral("autoCloseTimer"));
    m_autoCloseTimer->setInterval(1000);
    connect(m_autoCloseTimer, &QTimer::timeout, this, &WorkerWindow::countDown);
}

// The window's widgets; built after the session, so that a job started at once runs while they are.
void WorkerWindow::buildWindow() {
    setWindowIcon(
        QIcon::fromTheme(QStringLiteral("sweepfold"), QIcon(QStringLiteral(":/icons/sweepfold.svg"))));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildProgressBar());
    // The folder being worked on: a target of 200,000 files is more than a count that stands still.
    m_folderLabel = new QLabel(this);
    m_folderLabel->setObjectName(QStringLiteral("folderLabel"));
    m_folderLabel->setContentsMargins(10, 0, 10, 6);
    m_folderLabel->setTextFormat(Qt::PlainText);
    m_folderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_folderLabel->hide();
    layout->addWidget(m_folderLabel);
    buildButtons();
    layout->addWidget(m_buttonPanel);
    // The job's last word, wrapped: a summary of long numbers in a long language fits the window.
    m_summaryLabel = new QLabel(this);
    m_summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    m_summaryLabel->setContentsMargins(10, 0, 10, 7);
    m_summaryLabel->setWordWrap(true);
    m_summaryLabel->setTextFormat(Qt::PlainText);
    m_summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_summaryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    m_summaryLabel->hide();
    layout->addWidget(m_summaryLabel);
    buildLog();
    layout->addWidget(m_logView, 1);
    // Whether the kernel holds the job to its targets: part of the details, apart from the log, which
    // says what became of the targets and is what Copy takes.
    m_confinementLabel = new QLabel(this);
    m_confinementLabel->setObjectName(QStringLiteral("confinementLabel"));
    m_confinementLabel->setContentsMargins(6, 2, 6, 2);
    m_confinementLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_confinementLabel->hide();
    layout->addWidget(m_confinementLabel);
    connectKeys();
}

QWidget* WorkerWindow::buildProgressBar() {
    auto* barBox = new QWidget(this);
    auto* barLayout = new QHBoxLayout(barBox);
    barLayout->setContentsMargins(10, 10, 10, 10);
    m_progressBar = new QProgressBar(barBox);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // Room for "n of N" and the time left, in the font the desktop uses.
    m_progressBar->setFixedHeight(std::max(17, m_progressBar->fontMetrics().height() + 4));
    m_progressBar->setTextVisible(true);
    m_progressBar->setFormat(QString());
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);
    barLayout->addWidget(m_progressBar);
    barBox->setFixedHeight(std::max(kProgressBoxHeight, m_progressBar->height() + 20));
    return barBox;
}

void WorkerWindow::buildButtons() {
    m_buttonPanel = new QWidget(this);
    m_buttonPanel->setObjectName(QStringLiteral("buttonPanel"));
    auto* panelLayout = new QHBoxLayout(m_buttonPanel);
    panelLayout->setContentsMargins(10, 0, 3, 7);
    panelLayout->setSpacing(6);
    m_detailsButton = new QPushButton(m_buttonPanel);
    m_detailsButton->setObjectName(QStringLiteral("detailsButton"));
    m_cancelButton = new QPushButton(m_buttonPanel);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    m_restoreButton = new QPushButton(m_buttonPanel);
    m_restoreButton->setObjectName(QStringLiteral("restoreButton"));
    m_restoreButton->setIcon(
        QIcon::fromTheme(QStringLiteral("edit-undo"), style()->standardIcon(QStyle::SP_ArrowBack)));
    m_restoreButton->hide();
    // After a restore that found paths taken again: those items back beside what took their paths.
    m_besideButton = new QPushButton(m_buttonPanel);
    m_besideButton->setObjectName(QStringLiteral("besideButton"));
    m_besideButton->hide();
    for (QPushButton* b : {m_detailsButton, m_cancelButton, m_restoreButton, m_besideButton}) {
        // The usual width at least, wider where a language needs it.
        b->setMinimumSize(140, 28);
        b->setAutoDefault(false);
        panelLayout->addWidget(b);
    }
    panelLayout->addStretch(1);
    m_problemsOnly = new QCheckBox(m_buttonPanel);
    m_problemsOnly->setObjectName(QStringLiteral("problemsOnly"));
    m_problemsOnly->hide();
    panelLayout->addWidget(m_problemsOnly);
}

void WorkerWindow::buildLog() {
    m_logView = new QListView(this);
    m_logView->setObjectName(QStringLiteral("logView"));
    m_logView->setModel(m_log);
    m_logView->setUniformItemSizes(true);
    m_logView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_logView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_logView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_logView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_logView->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    m_logView->setFont(mono);
    QPalette pal = m_logView->palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, Qt::white);
    m_logView->setPalette(pal);

    m_logMenu = new QMenu(this);
    m_copyAction =
        m_logMenu->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), QStringLiteral("Copy"));
    m_copyAction->setShortcut(QKeySequence::Copy);
    m_copyAction->setShortcutContext(Qt::WidgetShortcut);
    m_selectAllAction = m_logMenu->addAction(QStringLiteral("Select All"));
    m_selectAllAction->setShortcut(QKeySequence::SelectAll);
    m_selectAllAction->setShortcutContext(Qt::WidgetShortcut);
    m_logView->addAction(m_copyAction);
    m_logView->addAction(m_selectAllAction);
    connect(m_copyAction, &QAction::triggered, this, &WorkerWindow::copyLog);
    connect(m_selectAllAction, &QAction::triggered, this, &WorkerWindow::selectAllLog);
    m_logView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_logView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_logMenu->popup(m_logView->viewport()->mapToGlobal(pos)); });
}

void WorkerWindow::connectKeys() {
    connect(m_detailsButton, &QPushButton::clicked, this, &WorkerWindow::toggleDetails);
    connect(m_cancelButton, &QPushButton::clicked, this, &WorkerWindow::requestCancel);
    connect(m_restoreButton, &QPushButton::clicked, this, &WorkerWindow::restoreAll);
    connect(m_besideButton, &QPushButton::clicked, this, &WorkerWindow::restoreBeside);
    connect(m_problemsOnly, &QCheckBox::toggled, this, &WorkerWindow::setProblemsOnly);
    // Escape presses Cancel while it is shown, as a dialog's cancel button would; once the job has
    // ended, Escape and Ctrl+W close the window, as they close any window that has done its work.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_cancelButton->isVisible())
            m_cancelButton->click();
        else if (!m_jobRunning)
            close();
    });
    auto* closeKey = new QShortcut(QKeySequence::Close, this);
    connect(closeKey, &QShortcut::activated, this, [this] {
        if (!m_jobRunning)
            close();
    });
}

void WorkerWindow::connectSession() {
    connect(m_session, &JobSession::started, this, &WorkerWindow::onStarted);
    connect(m_session, &JobSession::journalUnavailable, this, [this] {
        appendLog(
            {LogColor::Yellow, translate("This job cannot be restored: its journal could not be written")});
    });
    connect(m_session, &JobSession::confinementSet, this,
            [this](bool, const QString& line, const QStringList& rules) {
                m_confinementLabel->setText(line);
                m_confinementLabel->setVisible(!m_logView->isHidden());
                for (const QString& rule : rules)
                    appendLog({LogColor::Lime, rule});
            });
    connect(m_session, &JobSession::batchReady, this, &WorkerWindow::onBatch);
    connect(m_session, &JobSession::settingsWriteFailed, this, [this](const QString& message) {
        QMessageBox::critical(this, QLatin1String(kApplicationTitle), message);
    });
    connect(m_session, &JobSession::finished, this, &WorkerWindow::onFinished);
}

WorkerWindow::~WorkerWindow() = default;

bool WorkerWindow::initialize(const QString& programFile, const std::optional<QStringList>& arguments,
                              JobStart jobStart) {
    m_startup = startWorker(programFile, arguments.value_or(QCoreApplication::arguments().mid(1)));
    m_options = m_startup.options;
    setAppIdentity(m_startup.identity);
    if (m_startup.stayOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (!m_startup.jobPending)
        return false;

    translator().loadLanguage(QFileInfo(programFile).absolutePath(), m_startup.languageFile,
                              userDefaultUiLanguage());
    installQtTranslations(translator());
    setWindowTitle(translate("Deleting..."));

    // Listening before the job starts: a request to close that comes while the window is being built
    // waits for it, and one that comes once the job is done finds the worker.
    m_closeChannel = new platform::CloseChannelServer(
        [this](const platform::WindowMessage& m) { handleWindowMessage(m); }, this);
    m_closeChannel->listen();
    m_session = new JobSession(m_startup, this);
    // The window's summary says what a permanent job freed; the run without a window keeps its
    // quickest path.
    m_session->setMeasureSpace(true);
    m_session->setCountBeside(true);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressRefreshMs);
    connect(m_progressTimer, &QTimer::timeout, this, &WorkerWindow::refreshProgress);
    m_session->setConfined(true);
    connectSession();
    // Asked to end by a signal (the session ends): the job stops at its next item, reports what it
    // did, and the window closes.
    if (const int stop = platform::installStopSignals(); stop >= 0) {
        auto* notifier = new QSocketNotifier(stop, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &WorkerWindow::onStopSignal);
    }
    // What the session says meanwhile waits in the event queue until the window is built and shown.
    // Without a thread of its own it would say it to a window not yet built: then it starts once the
    // window is shown, as it would on its own thread.
    if (jobStart == JobStart::AtOnce)
        beginJob(false);
    buildWindow();
    // Centred on the screen, where the user's eyes are after pressing DELETE ALL.
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (where)
        move(where->availableGeometry().center() - rect().center());
    captionButtons();
    m_problemsOnly->setText(translate("Only what went wrong"));
    m_copyAction->setText(translate("Copy"));
    m_selectAllAction->setText(translate("Select All"));
    m_progressBar->setAccessibleName(translate("Progress"));
    m_logView->setAccessibleName(translate("Results"));
    m_folderLabel->setAccessibleName(translate("Current folder"));
    m_summaryLabel->setAccessibleName(translate("Summary"));
    return true;
}

void WorkerWindow::onStopSignal() {
    m_closePending = true;
    if (!m_jobRunning)
        close();
}

void WorkerWindow::captionButtons() {
    // One Alt key each, in any language; the details button's caption changes with its state.
    const char* details = m_logView->isHidden() ? "Show Details" : "Hide Details";
    QSet<QChar> taken;
    const QStringList captions =
        withAltKeys({{translate(details), QLatin1String(details)},
                     {translate("Cancel"), QStringLiteral("Cancel")},
                     {translate("Restore All"), QStringLiteral("Restore All")},
                     {translate("Restore Beside"), QStringLiteral("Restore Beside")}},
                    &taken);
    m_detailsButton->setText(captions[0]);
    m_cancelButton->setText(captions[1]);
    m_restoreButton->setText(captions[2]);
    m_besideButton->setText(captions[3]);
}

void WorkerWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The one thing to do while a job runs has the focus, so that the keyboard sees where it is.
    if (!m_jobFinished && m_cancelButton->isVisible())
        m_cancelButton->setFocus(Qt::ActiveWindowFocusReason);
    if (!m_jobRunning && !m_jobFinished && !m_startTimer->isActive())
        m_startTimer->start();
}

void WorkerWindow::closeEvent(QCloseEvent* event) {
    // Closing the window stops the job at its next item, as Cancel does; the window closes once the
    // job has said what it did.
    if (m_jobRunning) {
        m_closePending = true;
        m_session->interrupt();
        event->ignore();
        return;
    }
    m_autoCloseTimer->stop();
    event->accept();
}

void WorkerWindow::handleWindowMessage(const platform::WindowMessage& message) {
    if (platform::requestIn(message) != platform::WorkerRequest::Close)
        return;
    // The main program closing its workers never cuts a job short: the window closes at its end.
    m_closePending = true;
    if (!m_jobRunning)
        close();
}

void WorkerWindow::startJob() {
    beginJob(true);
}

bool WorkerWindow::beginJob(bool orHere) {
    if (m_jobRunning || m_jobFinished)
        return true;
    if (!m_jobOpened) {
        m_jobOpened = true;
        m_restoreMode = m_session->isRestore();
        if (!m_session->open())
            appendLog({LogColor::Red, m_session->openError()});
        if (m_restoreMode)
            setWindowTitle(translate("Restoring..."));
    }
    m_jobRunning = true;
    // The job is counted and read on the session's thread: however long, it never holds up the window.
    if (!m_session->start(orHere))
        m_jobRunning = false;
    return m_jobRunning;
}

void WorkerWindow::restoreAll() {
    if (m_jobRunning)
        return;
    m_autoCloseTimer->stop();
    m_countdown = 0;
    beginRestore();
}

void WorkerWindow::restoreBeside() {
    if (m_jobRunning || m_session->pathsTaken() == 0)
        return;
    m_autoCloseTimer->stop();
    m_countdown = 0;
    m_besideButton->hide();
    prepareRestore();
    if (!m_session->restoreBeside()) {
        // Its journal is held elsewhere meanwhile: nothing ran.
        setWindowTitle(translate("Completed with errors"));
        endJob();
    }
}

void WorkerWindow::beginRestore() {
    if (!m_session->canRestoreOwnJob())
        return;
    prepareRestore();
    m_session->restoreOwnJob();
}

void WorkerWindow::prepareRestore() {
    m_restoreMode = true;
    m_jobFinished = false;
    m_jobRunning = true;
    m_restoreButton->hide();
    m_jobStopped = false;
    m_summaryLabel->hide();
    m_problemsOnly->hide();
    setProblemsOnly(false);
    m_cancelButton->show();
    m_taskbar.setProgress(0, platform::TaskbarProgress::State::Normal);
    setWindowTitle(translate("Restoring..."));
}

void WorkerWindow::onStarted(qint64 total) {
    m_total = total;
    m_done = 0;
    m_clock.start();
    showProgress();
    m_progressTimer->start();
}

void WorkerWindow::refreshProgress() {
    JobProgress& progress = m_session->progress();
    const QString folder = QFile::decodeName(QByteArray::fromStdString(progress.folder()));
    // Asked anew each time: the walkers name the next folder they enter, and nothing meanwhile.
    progress.askForFolder();
    if (!folder.isEmpty() && !m_restoreMode) {
        m_folderLabel->setText(m_folderLabel->fontMetrics().elidedText(
            folder, Qt::ElideMiddle, std::max(80, m_folderLabel->contentsRect().width())));
        m_folderLabel->setToolTip(folder);
        m_folderLabel->setAccessibleDescription(folder);
        m_folderLabel->show();
    }
    showProgress();
}

void WorkerWindow::showProgress() {
    const QLocale locale;
    const std::uint64_t items = m_session ? m_session->progress().items() : 0;
    // What the share and the time left are of: the entries, where the main program counted them for
    // its question or a Trash job's count beside it has (an estimate, while the job runs), else the
    // targets.
    // (A stopped job keeps its share of the count: its last target did not complete.)
    const qulonglong counted = m_options.expectedItems > 0 || !m_session || !(m_jobRunning || m_jobStopped)
                                   ? m_options.expectedItems
                                   : m_session->progress().expected();
    const qint64 expected = m_restoreMode ? 0 : qint64(std::min<qulonglong>(counted, INT_MAX));
    qint64 done = m_done;
    qint64 total = m_total;
    QString text;
    if (expected > 0) {
        total = expected;
        done = m_jobFinished && !m_session->counts().failed ? total : std::min<qint64>(qint64(items), total);
        text = withCounts(
            translate("%1 of %2 items").arg(locale.toString(qulonglong(items)), locale.toString(total)));
    } else {
        text = translate("%1 of %2").arg(locale.toString(m_done), locale.toString(m_total));
        // Said where targets hold more than themselves: a folder of 200,000 files is 0 of 1 until its end.
        if (items != std::uint64_t(m_done) && !m_restoreMode)
            text += QStringLiteral(", ") +
                    (items == 1 ? translate("1 item done")
                                : translate("%1 items done").arg(locale.toString(qulonglong(items))));
    }
    // A range of 0..0 would turn the bar into a busy indicator; an empty job shows an empty bar.
    m_progressBar->setRange(0, int(qBound(qint64(1), total, qint64(INT_MAX))));
    m_progressBar->setValue(int(std::min<qint64>(done, m_progressBar->maximum())));
    if (total > 0)
        text += QStringLiteral(" (") + percentText(done, total) + u')';
    // The time left, once the pace is known (a few seconds in) and while there is some left; gone as
    // soon as the job is.
    const qint64 elapsed = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (m_jobRunning && elapsed > 3000 && done > 0 && done < total) {
        const qint64 left = elapsed * (total - done) / done / 1000;
        const QString time = left < 60 ? translate("%1 s").arg(std::max<qint64>(1, left))
                                       : translate("%1 min").arg((left + 59) / 60);
        text += QStringLiteral(", ") + translate("about %1 left").arg(time);
    }
    m_progressBar->setFormat(text);
    m_progressBar->setAccessibleDescription(text);
}

void WorkerWindow::onBatch(const QList<WorkResult>& results) {
    QList<LogLine> lines;
    lines.reserve(results.size());
    for (const WorkResult& r : results)
        lines.append(lineFor(r));
    m_log->append(lines);
    m_logView->scrollToBottom();
    m_done += results.size();
    // The taskbar shows the share of targets done, held at 95 until the job has completed.
    const int percent = int(qMin<qint64>(95, m_done * 100 / qMax<qint64>(1, m_total)));
    if (percent > m_taskbar.value())
        m_taskbar.setProgress(percent, platform::TaskbarProgress::State::Normal);
    showProgress();
    m_session->batchShown();
}

void WorkerWindow::onFinished(JobSession::End end) {
    switch (end) {
    case JobSession::End::Cancelled:
    case JobSession::End::Stopped:
        cancelJob();
        return;
    case JobSession::End::JournalFailed:
        stopJob();
        return;
    case JobSession::End::NothingToRestore:
        appendLog({LogColor::Yellow, translate("Nothing to restore")});
        endJob();
        return;
    case JobSession::End::Unreadable:
        endJob();
        return;
    case JobSession::End::Completed:
        break;
    }
    if (m_total == 0 && !m_restoreMode) {
        // An empty job logs and writes nothing; the countdown still runs when asked for.
        m_jobRunning = false;
        m_jobFinished = true;
        if (m_options.autoClose && !m_closePending)
            m_autoCloseTimer->start();
        emit jobEnded();
        if (m_closePending)
            close();
        return;
    }
    completeJob();
}

void WorkerWindow::cancelJob() {
    QApplication::beep();
    setWindowTitle(translate("Canceled!"));
    // The bar stays where the job stopped, and a line says how far it got.
    appendLog({LogColor::Red, translate("CANCELED upon User Request")});
    // A target stopped part of the way is not done.
    setSummary(LogColor::Red, stoppedAfterText(m_done - m_session->counts().stoppedInside, m_total));
    m_jobStopped = true;
    m_cancelButton->hide();
    endJob();
}

void WorkerWindow::stopJob() {
    QApplication::beep();
    setWindowTitle(translate("Stopped!"));
    // The text is one key of the language files, which the check of translations finds in one piece.
    // clang-format off
    setSummary(LogColor::Yellow, translate("The job stopped before the next move: its journal could not be written. Restore All gives back what the journal holds."));
    // clang-format on
    m_cancelButton->hide();
    endJob();
}

void WorkerWindow::completeJob() {
    m_cancelButton->hide();
    // A restore passes over, unsaid, items found at their places already: every item was seen.
    if (m_restoreMode)
        m_done = m_total;
    const JobSession::Counts& counts = m_session->counts();
    const qint64 notBack = counts.failed + counts.notFound;
    // The title says at a glance whether anything needs a look.
    if (m_restoreMode && notBack > 0)
        setWindowTitle(notBack == 1
                           ? translate("1 item did not come back")
                           : translate("%1 items did not come back").arg(QLocale().toString(notBack)));
    else
        setWindowTitle(translate(counts.failed > 0 ? "Completed with errors" : "Completed!"));
    appendLog({LogColor::Lime, translate("Completed!")});
    // What the job did, in one line: how many files and folders went, where, from how many targets,
    // and what the disk got back.
    const QLocale locale;
    const QString items = locale.toString(qulonglong(counts.items));
    const QString files = locale.toString(qulonglong(counts.items - counts.folders));
    const QString folders = locale.toString(qulonglong(counts.folders));
    const QString targets = locale.toString(counts.targets);
    QString summary;
    if (m_restoreMode)
        summary = translate("%1 of %2 items came back from the Trash.").arg(items, targets);
    else if (m_options.mode == DeletionMode::Trash)
        summary = translate("%1 files and %2 folders of %3 targets moved to the Trash (%4).")
                      .arg(files, folders, targets, locale.formattedDataSize(qint64(counts.movedBytes)));
    else
        summary =
            translate("%1 files and %2 folders of %3 targets deleted permanently (%4 freed).")
                .arg(files, folders, targets, locale.formattedDataSize(qint64(counts.freed.value_or(0))));
    if (counts.failed > 0)
        summary += u' ' + translate("Failed: %1.").arg(locale.toString(counts.failed));
    setSummary(counts.failed > 0 || (m_restoreMode && notBack > 0) ? LogColor::Yellow : LogColor::Lime,
               withCounts(summary));
    notifyDesktop();
    m_taskbar.setProgress(100, platform::TaskbarProgress::State::Normal);
    QApplication::beep();
    if (m_options.autoClose && !m_closePending)
        m_autoCloseTimer->start();
    endJob();
}

void WorkerWindow::notifyDesktop() {
    // Only a long job, whose user may have turned to another window meanwhile.
    if (isActiveWindow() || !m_clock.isValid() || m_clock.elapsed() < m_notifyAfterMs)
        return;
    const QString summary = m_log->lineAt(m_log->rowCount() - 1).text;
    if (!m_notification) {
        m_notification = new platform::DesktopNotification(QDBusConnection::sessionBus(), this);
        connect(m_notification, &platform::DesktopNotification::actionInvoked, this,
                &WorkerWindow::restoreAll);
    }
    // A Trash job can be taken back from the notice itself.
    const bool undo = !m_restoreMode && m_session->canRestoreOwnJob();
    m_notification->show(windowTitle(), summary, undo ? translate("Undo") : QString());
}

void WorkerWindow::endJob() {
    m_jobRunning = false;
    m_jobFinished = true;
    m_progressTimer->stop();
    m_folderLabel->hide();
    m_folderLabel->clear();
    showProgress();
    // A log with a line that needs a look can show those lines alone.
    bool problems = false;
    for (int row = 0; row < m_log->rowCount() && !problems; ++row)
        problems = m_log->lineAt(row).color != LogColor::Lime;
    m_problemsOnly->setVisible(problems);
    // A Trash job that moved anything can be taken back as a whole.
    if (!m_restoreMode && m_session->canRestoreOwnJob())
        m_restoreButton->show();
    m_besideButton->setVisible(m_restoreMode && m_session->pathsTaken() > 0);
    emit jobEnded();
    if (m_closePending)
        close();
}

void WorkerWindow::countDown() {
    if (m_countdown >= 3) {
        m_autoCloseTimer->stop();
        close();
        return;
    }
    setWindowTitle(translate("Auto-Closing...") + QStringLiteral(" (%1)").arg(3 - m_countdown));
    ++m_countdown;
}

void WorkerWindow::setSummary(LogColor color, const QString& text) {
    appendLog({color, text});
    m_summaryLabel->setText(text);
    QPalette pal = m_summaryLabel->palette();
    // Lime and yellow read on the log's black, not on the window's own background.
    if (color == LogColor::Red)
        pal.setColor(QPalette::WindowText, QColor(200, 0, 0));
    else
        pal.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    m_summaryLabel->setPalette(pal);
    m_summaryLabel->show();
}

QString WorkerWindow::summaryText() const {
    return m_summaryLabel->text();
}

QString WorkerWindow::currentFolderText() const {
    return m_folderLabel->isHidden() ? QString() : m_folderLabel->toolTip();
}

void WorkerWindow::setProblemsOnly(bool only) {
    if (m_problemsOnly->isChecked() != only)
        m_problemsOnly->setChecked(only);
    // Filtered only while asked for: a job's thousands of lines cost the window no filter meanwhile.
    if (only && !m_shownLog) {
        m_shownLog = new ProblemLines(this);
        m_shownLog->setSourceModel(m_log);
    }
    m_logView->setModel(only ? static_cast<QAbstractItemModel*>(m_shownLog) : m_log);
}

void WorkerWindow::appendLog(const LogLine& line) {
    m_log->append({line});
    // Not built yet when a job that started at once could not be opened.
    if (m_logView)
        m_logView->scrollToBottom();
}

QList<LogLine> WorkerWindow::logLines() const {
    QList<LogLine> lines;
    for (int row = 0; row < m_log->rowCount(); ++row)
        lines.append(m_log->lineAt(row));
    return lines;
}

int WorkerWindow::panelBottom() const {
    return m_progressBar->parentWidget()->maximumHeight() + m_buttonPanel->sizeHint().height();
}

void WorkerWindow::setClientHeight(int height) {
    setMinimumHeight(0);
    // Wide enough for the buttons' captions, which change with the language and the state.
    resize(std::max(width(), minimumSizeHint().width()), height);
}

void WorkerWindow::toggleDetails() {
    m_confinementLabel->setVisible(m_logView->isHidden() && !m_confinementLabel->text().isEmpty());
    if (m_logView->isHidden()) {
        m_logView->show();
        captionButtons();
        setClientHeight(panelBottom() + 300);
    } else {
        m_logView->hide();
        captionButtons();
        setClientHeight(panelBottom());
    }
}

void WorkerWindow::requestCancel() {
    m_session->interrupt();
}

void WorkerWindow::copyLog() {
    QList<int> rows;
    const bool filtered = m_logView->model() != m_log;
    for (const QModelIndex& i : m_logView->selectionModel()->selectedRows())
        rows.append(filtered ? m_shownLog->mapToSource(i).row() : i.row());
    std::sort(rows.begin(), rows.end());
    if (!rows.isEmpty())
        QGuiApplication::clipboard()->setText(m_log->text(rows));
}

void WorkerWindow::selectAllLog() {
    m_logView->selectAll();
}

int WorkerWindow::progressPosition() const {
    return m_progressBar->value();
}
int WorkerWindow::progressMaximum() const {
    return m_progressBar->maximum();
}
QString WorkerWindow::progressText() const {
    return m_progressBar->format();
}
bool WorkerWindow::cancelVisible() const {
    return !m_cancelButton->isHidden();
}

} // namespace sweepfold
