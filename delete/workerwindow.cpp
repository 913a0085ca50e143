#include "workerwindow.h"
#include "closechannel.h"
#include "jobfile.h"
#include "languageid.h"
#include "translator.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace sweepfold {

namespace {

QColor colorOf(LogColor c) {
    switch (c) {
    case LogColor::Lime:
        return QColor(0, 255, 0);
    case LogColor::Red:
        return QColor(255, 0, 0);
    case LogColor::Yellow:
        return QColor(255, 255, 0);
    }
    return Qt::white;
}

constexpr int kPanelBottom = 37 + 35;

} // namespace

WorkerWindow::WorkerWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("workerWindow"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* barBox = new QWidget(this);
    auto* barLayout = new QHBoxLayout(barBox);
    barLayout->setContentsMargins(10, 10, 10, 10);
    m_progressBar = new QProgressBar(barBox);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setFixedHeight(17);
    m_progressBar->setTextVisible(false);
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);
    barLayout->addWidget(m_progressBar);
    barBox->setFixedHeight(37);
    layout->addWidget(barBox);

    m_buttonPanel = new QWidget(this);
    m_buttonPanel->setObjectName(QStringLiteral("buttonPanel"));
    m_buttonPanel->setFixedHeight(35);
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
    for (QPushButton* b : {m_detailsButton, m_cancelButton, m_restoreButton}) {
        b->setFixedSize(140, 28);
        b->setAutoDefault(false);
        panelLayout->addWidget(b, 0, Qt::AlignTop);
    }
    panelLayout->addStretch(1);
    layout->addWidget(m_buttonPanel);

    m_logView = new QPlainTextEdit(this);
    m_logView->setObjectName(QStringLiteral("logView"));
    m_logView->setReadOnly(true);
    m_logView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_logView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_logView->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    m_logView->setFont(mono);
    QPalette pal = m_logView->palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, Qt::white);
    m_logView->setPalette(pal);
    layout->addWidget(m_logView, 1);

    m_logMenu = new QMenu(this);
    m_copyAction =
        m_logMenu->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), QStringLiteral("Copy"));
    m_selectAllAction = m_logMenu->addAction(QStringLiteral("Select All"));
    connect(m_copyAction, &QAction::triggered, this, &WorkerWindow::copyLog);
    connect(m_selectAllAction, &QAction::triggered, this, &WorkerWindow::selectAllLog);
    m_logView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_logView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_logMenu->popup(m_logView->viewport()->mapToGlobal(pos)); });

    connect(m_detailsButton, &QPushButton::clicked, this, &WorkerWindow::toggleDetails);
    connect(m_cancelButton, &QPushButton::clicked, this, &WorkerWindow::requestCancel);
    connect(m_restoreButton, &QPushButton::clicked, this, &WorkerWindow::restoreAll);
    // Escape presses Cancel while it is shown, as a dialog's cancel button would.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_cancelButton->isVisible())
            m_cancelButton->click();
    });

    m_startTimer = new QTimer(this);
    m_startTimer->setInterval(10);
    m_startTimer->setSingleShot(true);
    connect(m_startTimer, &QTimer::timeout, this, &WorkerWindow::startJob);
    m_autoCloseTimer = new QTimer(this);
    m_autoCloseTimer->setInterval(1000);
    connect(m_autoCloseTimer, &QTimer::timeout, this, &WorkerWindow::countDown);

    m_engineContext = new QObject;
    m_engineContext->moveToThread(&m_engineThread);
    connect(&m_engineThread, &QThread::finished, m_engineContext, &QObject::deleteLater);
    m_engineThread.start();

    m_arguments = QCoreApplication::arguments().mid(1);
    resize(536, 260);
}

WorkerWindow::~WorkerWindow() {
    m_engineThread.quit();
    m_engineThread.wait();
}

bool WorkerWindow::initialize(const QString& programFile) {
    m_startup = startWorker(programFile);
    setAppIdentity(m_startup.identity);
    if (m_startup.stayOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (!m_startup.jobPending)
        return false;

    translator().loadLanguage(QFileInfo(programFile).absolutePath(), m_startup.languageFile,
                              userDefaultUiLanguage());
    installQtTranslations(translator());
    // Centred on the screen, where the user's eyes are after pressing DELETE ALL.
    const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (where)
        move(where->availableGeometry().center() - rect().center());
    setWindowTitle(translate("Deleting..."));
    m_detailsButton->setText(translate("Hide Details"));
    m_cancelButton->setText(translate("Cancel"));
    m_restoreButton->setText(translate("Restore All"));
    m_copyAction->setText(translate("Copy"));
    m_selectAllAction->setText(translate("Select All"));

    m_closeChannel = new platform::CloseChannelServer(
        [this](const platform::WindowMessage& m) { handleWindowMessage(m); }, this);
    m_closeChannel->listen();
    return true;
}

void WorkerWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_jobRunning && !m_jobFinished && !m_startTimer->isActive())
        m_startTimer->start();
}

void WorkerWindow::closeEvent(QCloseEvent* event) {
    // A running job is never interrupted: the window closes when its last target is done.
    if (m_jobRunning) {
        m_closePending = true;
        event->ignore();
        return;
    }
    m_autoCloseTimer->stop();
    event->accept();
}

void WorkerWindow::handleWindowMessage(const platform::WindowMessage& message) {
    if (message.message == platform::kCloseMessage && message.wParam == platform::kCloseParameter &&
        message.lParam == platform::kCloseParameter)
        close();
}

void WorkerWindow::startJob() {
    if (m_jobRunning || m_jobFinished)
        return;
    const WorkerOptions options = parseWorkerArguments(m_arguments);
    m_autoCloseRequested = options.autoClose;
    m_permanentMode = options.permanent;
    if (options.restore) {
        beginRestore();
        return;
    }
    m_job = readJobFile(m_startup.settingsFolder + QLatin1String(kJobFileName)).value_or(QList<JobEntry>());
    m_total = m_job.size();
    // A range of 0..0 would turn the bar into a busy indicator; an empty job shows an empty bar.
    m_progressBar->setRange(0, int(qBound(qsizetype(1), m_job.size(), qsizetype(INT_MAX))));
    m_progressBar->setValue(0);
    if (m_job.isEmpty()) {
        // An empty job logs and writes nothing; the countdown still runs when asked for.
        m_jobFinished = true;
        if (m_autoCloseRequested)
            m_autoCloseTimer->start();
        emit jobEnded();
        return;
    }
    // Each Trash job starts a new journal; a permanent one leaves the last alone. Without a journal
    // the job still runs, and the user learns before it starts that it cannot be taken back.
    if (!m_permanentMode) {
        if (m_journal.start(QFile::encodeName(journalPath()).toStdString()))
            m_trash.setJournal(&m_journal);
        else
            appendLog({LogColor::Yellow,
                       translate("This job cannot be restored: its journal could not be written")});
    }
    m_jobRunning = true;
    m_next = 0;
    processNext();
}

QString WorkerWindow::journalPath() const {
    return m_startup.settingsFolder + QLatin1String(platform::kTrashJournalFileName);
}

void WorkerWindow::restoreAll() {
    if (m_jobRunning)
        return;
    m_autoCloseTimer->stop();
    m_countdown = 0;
    beginRestore();
}

void WorkerWindow::beginRestore() {
    m_restoreMode = true;
    m_trash.setJournal(nullptr);
    // Restore All gives back this window's own job; the restore word, the last job's.
    m_restoreItems = m_journal.isOpen()
                         ? m_journal.items()
                         : platform::readTrashJournal(QFile::encodeName(journalPath()).toStdString());
    m_total = qsizetype(m_restoreItems.size());
    m_next = 0;
    m_cancelRequested = false;
    m_jobFinished = false;
    m_jobRunning = true;
    m_restoreButton->hide();
    m_cancelButton->show();
    m_taskbar.setProgress(0, platform::TaskbarProgress::State::Normal);
    setWindowTitle(translate("Restoring..."));
    m_progressBar->setRange(0, int(qBound(qsizetype(1), m_total, qsizetype(INT_MAX))));
    m_progressBar->setValue(0);
    if (m_restoreItems.empty())
        appendLog({LogColor::Yellow, translate("Nothing to restore")});
    processNext();
}

void WorkerWindow::processNext() {
    if (m_next >= m_total) {
        completeJob();
        return;
    }
    if (m_cancelRequested) {
        cancelJob();
        return;
    }
    emit targetStarted(int(m_next));
    if (m_restoreMode) {
        // Items go back in batches of a few milliseconds each: one round trip per item would keep the
        // window busier than the renames. Cancel is looked at between batches.
        const qsizetype first = m_next;
        QMetaObject::invokeMethod(
            m_engineContext,
            [this, first] {
                QList<LogLine> lines;
                QElapsedTimer clock;
                clock.start();
                for (qsizetype i = first; i < m_total && (lines.isEmpty() || clock.elapsed() < 50); ++i) {
                    const platform::TrashedItem& item = m_restoreItems[std::size_t(i)];
                    lines.append(
                        DeletionEngine::restoreResultLine(m_restorer.restore(item), item.originalPath));
                }
                QMetaObject::invokeMethod(
                    this, [this, lines] { itemsDone(lines); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        return;
    }
    const JobEntry entry = m_job[m_next++];
    const bool permanent = m_permanentMode;
    QMetaObject::invokeMethod(
        m_engineContext,
        [this, entry, permanent] {
            const LogLine result = m_engine.processTarget(entry, permanent);
            // What moved is on disk in the journal before the next target starts.
            m_journal.flush();
            QMetaObject::invokeMethod(
                this, [this, result] { targetDone(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void WorkerWindow::itemsDone(const QList<LogLine>& lines) {
    appendLog(lines);
    m_next += lines.size();
    advanceProgress(int(lines.size()));
    processNext();
}

void WorkerWindow::targetDone(const LogLine& line) {
    appendLog(line);
    advanceProgress();
    processNext();
}

void WorkerWindow::advanceProgress(int steps) {
    // The taskbar shows the share of targets done, held at 95 until the job has completed.
    const qsizetype done = m_next;
    const int percent = int(qMin<qsizetype>(95, done * 100 / qMax<qsizetype>(1, m_total)));
    if (percent > m_taskbar.value()) {
        m_taskbar.setProgress(percent, platform::TaskbarProgress::State::Normal);
    }
    m_progressBar->setValue(m_progressBar->value() + steps);
}

void WorkerWindow::cancelJob() {
    QApplication::beep();
    setWindowTitle(translate("Canceled!"));
    m_progressBar->setValue(0);
    appendLog({LogColor::Red, translate("CANCELED upon User Request")});
    m_cancelButton->hide();
    endJob();
}

void WorkerWindow::completeJob() {
    try {
        m_startup.settings->writeString(QLatin1String(kActionKey), QLatin1String(kActionCompleted));
    } catch (const SettingsWriteError& e) {
        QMessageBox::critical(this, QLatin1String(kApplicationTitle), e.message());
        endJob();
        return;
    }
    m_cancelButton->hide();
    setWindowTitle(translate("Completed!"));
    appendLog({LogColor::Lime, translate("Completed!")});
    m_taskbar.setProgress(100, platform::TaskbarProgress::State::Normal);
    QApplication::beep();
    if (m_autoCloseRequested && !m_closePending)
        m_autoCloseTimer->start();
    endJob();
}

void WorkerWindow::endJob() {
    m_jobRunning = false;
    m_jobFinished = true;
    // A Trash job that moved anything can be taken back as a whole.
    if (!m_restoreMode && !m_permanentMode && m_journal.recordedCount() > 0)
        m_restoreButton->show();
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

void WorkerWindow::appendLog(const LogLine& line) {
    appendLog(QList<LogLine>{line});
}

void WorkerWindow::appendLog(const QList<LogLine>& lines) {
    QTextCursor cursor(m_logView->document());
    cursor.movePosition(QTextCursor::End);
    // One edit for the whole batch: the view lays out once.
    cursor.beginEditBlock();
    for (const LogLine& line : lines) {
        m_log.append(line);
        QTextCharFormat format;
        format.setForeground(colorOf(line.color));
        if (!m_logView->document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(line.text, format);
    }
    cursor.endEditBlock();
    m_logView->verticalScrollBar()->setValue(m_logView->verticalScrollBar()->maximum());
}

void WorkerWindow::setClientHeight(int height) {
    setMinimumHeight(0);
    resize(width(), height);
}

void WorkerWindow::toggleDetails() {
    if (m_detailsButton->text() == translate("Show Details")) {
        m_detailsButton->setText(translate("Hide Details"));
        m_logView->show();
        setClientHeight(kPanelBottom + 300);
    } else {
        m_detailsButton->setText(translate("Show Details"));
        m_logView->hide();
        setClientHeight(kPanelBottom);
    }
}

void WorkerWindow::requestCancel() {
    m_cancelRequested = true;
}
void WorkerWindow::copyLog() {
    m_logView->copy();
}
void WorkerWindow::selectAllLog() {
    m_logView->selectAll();
}

QString WorkerWindow::logText() const {
    return m_logView->toPlainText();
}
int WorkerWindow::progressPosition() const {
    return m_progressBar->value();
}
int WorkerWindow::progressMaximum() const {
    return m_progressBar->maximum();
}
bool WorkerWindow::cancelVisible() const {
    return !m_cancelButton->isHidden();
}

} // namespace sweepfold
