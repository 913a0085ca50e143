/*
 * Runs a deletion job behind a small progress window: the targets are handled one at a time on a
 * second thread, while the window's own thread shows the log, both progress displays and the
 * buttons. FormCreate loads the settings and texts and must come before the window is shown,
 * because showing it arms the timer that reads the job. From then on processNext posts a target to
 * the engine thread, targetDone receives its result line and calls processNext again, until the
 * list runs out or Cancel is seen. Both ways out go through endJob, which also carries out a close
 * request put off while the job ran.
 */
#include "deletemain.h"
#include "closechannel.h"
#include "jobfile.h"
#include "languageid.h"
#include "translator.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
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
    // Reached by a value outside the three named ones; white is also the log's default text
    // colour.
    return Qt::white;
}

// Height of the window with the log folded away: the 37 pixel bar box plus the 35 pixel button
// panel, 72 in all. With details shown, BitBtn1Click adds 300 and gets 372.
constexpr int kPanelBottom = 37 + 35;

} // namespace

TFormSWPWK::TFormSWPWK(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FormSWPWK"));
    setProperty("windowClass", QStringLiteral("TFormSWPWK"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* barBox = new QWidget(this);
    auto* barLayout = new QHBoxLayout(barBox);
    barLayout->setContentsMargins(10, 10, 10, 10);
    ProgressBar1 = new QProgressBar(barBox);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedHeight(17);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    barLayout->addWidget(ProgressBar1);
    barBox->setFixedHeight(37);
    layout->addWidget(barBox);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(35);
    auto* panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(10, 0, 3, 7);
    panelLayout->setSpacing(6);
    BitBtn1 = new QPushButton(Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(Panel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    for (QPushButton* b : {BitBtn1, BitBtn2}) {
        b->setFixedSize(140, 28);
        b->setAutoDefault(false);
        panelLayout->addWidget(b, 0, Qt::AlignTop);
    }
    panelLayout->addStretch(1);
    layout->addWidget(Panel1);

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    RichEdit1->setFont(mono);
    QPalette pal = RichEdit1->palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, Qt::white);
    RichEdit1->setPalette(pal);
    layout->addWidget(RichEdit1, 1);

    PopupMenu1 = new QMenu(this);
    Copy1 = PopupMenu1->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), QStringLiteral("Copy"));
    SelectAll1 = PopupMenu1->addAction(QStringLiteral("Select All"));
    connect(Copy1, &QAction::triggered, this, &TFormSWPWK::Copy1Click);
    connect(SelectAll1, &QAction::triggered, this, &TFormSWPWK::SelectAll1Click);
    // Replaces the editor's built-in menu. The position arrives in viewport coordinates, so it is
    // the viewport that maps it to the screen.
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEdit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(RichEdit1->viewport()->mapToGlobal(pos)); });

    connect(BitBtn1, &QPushButton::clicked, this, &TFormSWPWK::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormSWPWK::BitBtn2Click);
    // Escape presses Cancel while it is shown, as a dialog's cancel button would.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (BitBtn2->isVisible())
            BitBtn2->click();
    });

    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    // Fires once per start: the short delay lets the event loop get going with the new window
    // before the job list is read.
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TFormSWPWK::Timer1Timer);
    TimerAutoClose = new QTimer(this);
    TimerAutoClose->setInterval(1000);
    connect(TimerAutoClose, &QTimer::timeout, this, &TFormSWPWK::TimerAutoCloseTimer);

    // Has no parent because Qt refuses to move an object with a parent to another thread. Calls
    // posted to this object run on m_engineThread, and it is deleted when that thread finishes.
    m_engineContext = new QObject;
    m_engineContext->moveToThread(&m_engineThread);
    connect(&m_engineThread, &QThread::finished, m_engineContext, &QObject::deleteLater);
    m_engineThread.start();

    m_arguments = QCoreApplication::arguments().mid(1);
    resize(536, 260);
}

// The work posted by processNext uses this object and m_engine, so the thread has to be over
// before the members go. The wait lasts until a target in progress is done.
TFormSWPWK::~TFormSWPWK() {
    m_engineThread.quit();
    m_engineThread.wait();
}

bool TFormSWPWK::FormCreate(const QString& programFile) {
    // Later steps depend on m_startup: the language file, the settings folder read by Timer1Timer
    // and the settings written by completeJob.
    m_startup = startWorker(programFile);
    setAppIdentity(m_startup.identity);
    // Changing a window flag hides a window that is already visible, another reason for this to
    // run before the first show.
    if (m_startup.stayOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (!m_startup.jobPending)
        return false;

    translator().LoadLanguage(QFileInfo(programFile).absolutePath(), m_startup.languageFile,
                              userDefaultUiLanguage());
    setWindowTitle(Translate("Deleting..."));
    // The log starts out visible, so the button first offers to hide it. BitBtn1Click reads the
    // state back from this text.
    BitBtn1->setText(Translate("Hide Details"));
    BitBtn2->setText(Translate("Cancel"));
    Copy1->setText(Translate("Copy"));
    SelectAll1->setText(Translate("Select All"));

    m_closeChannel =
        new platform::CloseChannelServer([this](const platform::WindowMessage& m) { WndProc(m); }, this);
    m_closeChannel->listen();
    return true;
}

void TFormSWPWK::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing the window again, after it was hidden for instance, must neither start a second job
    // nor restart a delay already running.
    if (!m_jobRunning && !m_jobFinished && !Timer1->isActive())
        Timer1->start();
}

void TFormSWPWK::closeEvent(QCloseEvent* event) {
    // A running job is never interrupted: the window closes when its last target is done.
    if (m_jobRunning) {
        // Remembered for endJob, which calls close() again once m_jobRunning is false, so that the
        // second attempt is accepted.
        m_closePending = true;
        event->ignore();
        return;
    }
    TimerAutoClose->stop();
    event->accept();
}

void TFormSWPWK::WndProc(const platform::WindowMessage& message) {
    // The message number and both parameters have to match. The request then takes the same path
    // as a click on the close button, so a running job puts it off too.
    if (message.message == platform::kCloseMessage && message.wParam == platform::kCloseParameter &&
        message.lParam == platform::kCloseParameter)
        close();
}

void TFormSWPWK::Timer1Timer() {
    if (m_jobRunning || m_jobFinished)
        return;
    const WorkerOptions options = parseWorkerArguments(m_arguments);
    m_autoCloseRequested = options.autoClose;
    m_permanentMode = options.permanent;
    // When no list can be read, the job counts as empty. The folder and the file name are joined
    // without a separator, so settingsFolder has to end with one.
    m_jobLines = readJobLines(m_startup.settingsFolder + QLatin1String(kJobFileName)).value_or(QStringList());
    // A range of 0..0 would turn the bar into a busy indicator; an empty job shows an empty bar.
    ProgressBar1->setRange(0, int(qBound(qsizetype(1), m_jobLines.size(), qsizetype(INT_MAX))));
    ProgressBar1->setValue(0);
    if (m_jobLines.isEmpty()) {
        // An empty job logs and writes nothing; the countdown still runs when asked for.
        m_jobFinished = true;
        if (m_autoCloseRequested)
            TimerAutoClose->start();
        emit jobEnded();
        return;
    }
    m_jobRunning = true;
    m_next = 0;
    processNext();
}

void TFormSWPWK::processNext() {
    // Checked before the cancel flag: a Cancel pressed during the last target finds nothing left
    // to stop, and the job ends as completed.
    if (m_next >= m_jobLines.size()) {
        completeJob();
        return;
    }
    if (m_cancelRequested) {
        cancelJob();
        return;
    }
    emit targetStarted(int(m_next));
    // Moves m_next on at once, so by the time targetDone runs it equals the number of targets
    // done.
    const QString line = m_jobLines[m_next++];
    const bool permanent = m_permanentMode;
    // The line and the mode are copied into the call, so the engine thread reads neither the job
    // list nor the window's state. The result is queued back to the window's thread, the only one
    // that touches widgets. As the next target is posted only after that, at most one is in
    // flight, and Cancel takes effect between targets.
    QMetaObject::invokeMethod(
        m_engineContext,
        [this, line, permanent] {
            const LogLine result = m_engine.processTarget(line, permanent);
            QMetaObject::invokeMethod(
                this, [this, result] { targetDone(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TFormSWPWK::targetDone(const LogLine& line) {
    appendLog(line);
    ProgressArtir();
    processNext();
}

void TFormSWPWK::ProgressArtir() {
    // The taskbar shows the share of targets done, held at 95 until the job has completed.
    const qsizetype done = m_next;
    // With 40 targets, 10 done give 1000 / 40 = 25. With 200 targets, 199 done give 99, which is
    // held at 95.
    const int percent = int(qMin<qsizetype>(95, done * 100 / qMax<qsizetype>(1, m_jobLines.size())));
    // The taskbar is updated only when the whole percentage grows, so in a long job most targets
    // cause no call.
    if (percent > m_taskbar.value()) {
        m_taskbar.setProgress(percent, platform::TaskbarProgress::State::Normal);
    }
    ProgressBar1->setValue(ProgressBar1->value() + 1);
}

// Unlike completeJob, this leaves the completed mark out of the settings and starts no countdown,
// so the window stays open with its log unless a close is pending.
void TFormSWPWK::cancelJob() {
    QApplication::beep();
    setWindowTitle(Translate("Canceled!"));
    ProgressBar1->setValue(0);
    appendLog({LogColor::Red, Translate("CANCELED upon User Request")});
    BitBtn2->hide();
    endJob();
}

void TFormSWPWK::completeJob() {
    try {
        // Written before anything announces success: if it fails, the log and title never say
        // Completed and no countdown starts.
        m_startup.settings->writeString(QLatin1String(kActionKey), QLatin1String(kActionCompleted));
    } catch (const SettingsWriteError& e) {
        // The message box runs its own event loop while m_jobRunning is still true, so a close
        // request arriving meanwhile is only noted, and endJob acts on it.
        QMessageBox::critical(this, QLatin1String(kApplicationTitle), e.message());
        endJob();
        return;
    }
    BitBtn2->hide();
    setWindowTitle(Translate("Completed!"));
    appendLog({LogColor::Lime, Translate("Completed!")});
    m_taskbar.setProgress(100, platform::TaskbarProgress::State::Normal);
    QApplication::beep();
    // With a close pending, endJob closes the window right away and a countdown would be
    // pointless.
    if (m_autoCloseRequested && !m_closePending)
        TimerAutoClose->start();
    endJob();
}

void TFormSWPWK::endJob() {
    // Both flags change before close() is called; otherwise closeEvent would put the request off
    // again.
    m_jobRunning = false;
    m_jobFinished = true;
    emit jobEnded();
    if (m_closePending)
        close();
}

void TFormSWPWK::TimerAutoCloseTimer() {
    // From a count of 0, the one-second ticks show (3), (2) and (1), and the fourth closes the
    // window.
    if (m_countdown >= 3) {
        TimerAutoClose->stop();
        close();
        return;
    }
    setWindowTitle(Translate("Auto-Closing...") + QStringLiteral(" (%1)").arg(3 - m_countdown));
    ++m_countdown;
}

void TFormSWPWK::appendLog(const LogLine& line) {
    m_log.append(line);
    // A cursor of its own, so the line lands at the end wherever the user has clicked in the log.
    QTextCursor cursor(RichEdit1->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colorOf(line.color));
    // The break goes in front of each line except the first, which leaves no blank line at the end
    // of the log.
    if (!RichEdit1->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line.text, format);
    RichEdit1->verticalScrollBar()->setValue(RichEdit1->verticalScrollBar()->maximum());
}

void TFormSWPWK::setClientHeight(int height) {
    setMinimumHeight(0);
    resize(width(), height);
}

void TFormSWPWK::BitBtn1Click() {
    // The caption is the only record of whether the log is shown, so it must be set with the same
    // translation it is compared with here.
    if (BitBtn1->text() == Translate("Show Details")) {
        BitBtn1->setText(Translate("Hide Details"));
        RichEdit1->show();
        setClientHeight(kPanelBottom + 300);
    } else {
        BitBtn1->setText(Translate("Show Details"));
        RichEdit1->hide();
        setClientHeight(kPanelBottom);
    }
}

void TFormSWPWK::BitBtn2Click() {
    // Only sets the flag; processNext looks at it once the current target has reported back.
    m_cancelRequested = true;
}
void TFormSWPWK::Copy1Click() {
    RichEdit1->copy();
}
void TFormSWPWK::SelectAll1Click() {
    RichEdit1->selectAll();
}

QString TFormSWPWK::logText() const {
    return RichEdit1->toPlainText();
}
int TFormSWPWK::progressPosition() const {
    return ProgressBar1->value();
}
int TFormSWPWK::progressMaximum() const {
    return ProgressBar1->maximum();
}
bool TFormSWPWK::cancelVisible() const {
    // Asks whether the button was hidden explicitly, so the answer does not depend on the window
    // itself being on screen, as isVisible() would.
    return !BitBtn2->isHidden();
}

} // namespace sweepfold
