// Handing the target list to the worker, closing workers, and previewing what a job would cover.

#include "backgroundwork.h"
#include "closechannel.h"
#include "jobfile.h"
#include "mainwindow.h"
#include "messagedialog.h"
#include "preview.h"
#include "previewwindow.h"
#include "textfile.h"
#include "translator.h"
#include "trashjournal.h"
#include "workerlauncher.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMenuBar>
#include <QProgressDialog>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

namespace sweepfold {

void MainWindow::setDeletionMode(DeletionMode mode) {
    (mode == DeletionMode::Permanent ? m_permanentRadio : m_recycleRadio)->setChecked(true);
}

DeletionMode MainWindow::deletionMode() const {
    return m_permanentRadio->isChecked() ? DeletionMode::Permanent : DeletionMode::Trash;
}

void MainWindow::deleteAll() {
    const TargetStore& rows = m_targetList->model().targets();
    if (rows.isEmpty()) {
        if (!m_noWarning)
            warn("Please add target folders!");
        return;
    }
    // A permanent job cannot be given back: first say what it removes, from its own dry run, and
    // start it only on Yes (startDeletion, from finishPreview).
    if (deletionMode() == DeletionMode::Permanent && action(Command::AskBeforePermanentDelete)->isChecked()) {
        previewTargets(rows, true);
        return;
    }
    startDeletion();
}

void MainWindow::startDeletion(qulonglong expectedItems) {
    WorkerOptions options;
    options.autoClose = action(Command::AutoClosePopup)->isChecked();
    options.mode = deletionMode();
    options.expectedItems = expectedItems;
    reportLaunchFailure(m_launcher->startJob(m_targetList->model().targets(), jobRewrites(), options));
}

void MainWindow::reportLaunchFailure(const LaunchFailure& failure) {
    if (!failure.unusableTarget.isEmpty())
        warn("This target cannot be handed to the worker:",
             QStringLiteral("\r\r") + shownPath(failure.unusableTarget));
    else if (!failure.error.isEmpty())
        showError(failure.error);
}

PathRewrites MainWindow::jobRewrites() const {
    PathRewrites rewrites;
    rewrites.environment = action(Command::RecognizeEnvironmentVariables)->isChecked();
    rewrites.network = action(Command::RecognizeNetworkDrives)->isChecked();
    rewrites.folders = m_env;
    return rewrites;
}

void MainWindow::restoreLastTrashJob() {
    migrateLegacyTrashJournal(m_settingsFolder);
    const std::string folder = QFile::encodeName(trashJobFolder(m_settingsFolder)).toStdString();
    // Jobs given back already, by this program or by a file manager, are no jobs to restore: the items
    // still in the Trash are counted, job after job from the newest, off the window's thread, while its
    // commands wait.
    auto newest = std::make_shared<std::optional<platform::TrashJob>>();
    setListBusy(true);
    BackgroundWork::start(
        this, [newest, folder] { *newest = platform::newestJobWithItemsLeft(folder); },
        [this, newest] {
            setListBusy(false);
            offerToRestore(*newest);
            emit restoreOffered();
        });
}

// The newest job that still has items in the Trash: used again, the command walks back through the
// earlier jobs, as a file manager's undo does.
void MainWindow::offerToRestore(const std::optional<platform::TrashJob>& newest) {
    if (!newest) {
        warn("There is no Trash job to restore.");
        return;
    }
    if (newest->running) {
        warn("The last Trash job is still running. Restore it from its window once it has ended.");
        return;
    }
    const QString when =
        QLocale().toString(QDateTime::fromSecsSinceEpoch(newest->started), QLocale::ShortFormat);
    // Its targets by name (the first few, and how many more), so that the user knows which job it is.
    QStringList targets;
    for (const std::string& t : newest->targets)
        targets << shownPath(QFile::decodeName(QByteArray::fromStdString(t)));
    if (newest->targetCount > std::uint64_t(targets.size()))
        targets << translate("and %1 more targets")
                       .arg(QLocale().toString(qulonglong(newest->targetCount - targets.size())));
    const QString question = translate("Restore every item of the last Trash job to where it was?") +
                             QStringLiteral("\r\r") +
                             translate("The job ran on %1; %2 of its items are still in the Trash.")
                                 .arg(when, QLocale().toString(qulonglong(newest->left))) +
                             QStringLiteral("\r") + targets.join(u'\r');
    if (!askYesNo(question, this))
        return;
    // The very job the user was asked about, whatever job ends meanwhile.
    reportLaunchFailure(m_launcher->startRestore(QFile::decodeName(QByteArray::fromStdString(newest->path)),
                                                 action(Command::AutoClosePopup)->isChecked()));
}

void MainWindow::listAll() {
    previewTargets(m_targetList->model().targets());
}

void MainWindow::listSelected() {
    const QList<int> rows = m_targetList->selectedRows();
    if (rows.isEmpty())
        return;
    TargetStore targets;
    for (int r : rows)
        targets.append(m_targetList->model().at(r));
    previewTargets(targets);
}

void MainWindow::setListBusy(bool busy) {
    // The list, its buttons, drops and every menu command (shortcuts included) wait; the window still
    // paints and moves.
    const bool enabled = !busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
    centralWidget()->setEnabled(enabled);
    menuBar()->setEnabled(enabled);
    if (!enabled) {
        for (QAction* a : m_commandActions)
            if (a && a->isEnabled()) {
                a->setEnabled(false);
                m_suspendedActions.append(a);
            }
        return;
    }
    for (QAction* a : std::as_const(m_suspendedActions))
        a->setEnabled(true);
    m_suspendedActions.clear();
}

namespace {
constexpr int kListingProgressDelayMs = 1000;
} // namespace

void MainWindow::previewTargets(const TargetStore& targets, bool question) {
    if (m_preview)
        return;
    m_previewAsks = question;
    // What DELETE ALL would do now: the same mode, the same rewrites of the paths.
    auto* job = new PreviewJob(targets, jobRewrites(), deletionMode(), this);
    if (!job->error().isEmpty()) {
        warnText(job->error());
        delete job;
        return;
    }
    job->setSettingsFolder(m_settingsFolder);
    m_preview = job;
    setListBusy(true);
    // A long walk shows its progress after a moment, with the count of entries found so far.
    const QString listing = translate("Listing...");
    m_listingProgress = new QProgressDialog(listing, translate("Cancel"), 0, 0, this);
    m_listingProgress->setObjectName(QStringLiteral("listingProgress"));
    m_listingProgress->setWindowModality(Qt::WindowModal);
    // Shown by the timer below only: reset() stops the dialog's own timer.
    m_listingProgress->reset();
    m_listingProgress->setAutoReset(false);
    connect(m_listingProgress, &QProgressDialog::canceled, job, &PreviewJob::cancel);
    m_listingProgress->setWindowTitle(listing);
    const auto showCount = [this, job, listing] {
        m_listingProgress->setLabelText(listing + QStringLiteral("\n") + QLocale().toString(job->found()));
    };
    auto* count = new QTimer(m_listingProgress);
    connect(count, &QTimer::timeout, m_listingProgress, showCount);
    count->start(100);
    // Only a walk that lasts: a box that flashed up and vanished again within a second would show the
    // user nothing but an empty frame. It comes with its count already written.
    QTimer::singleShot(kListingProgressDelayMs, m_listingProgress, [this, showCount] {
        showCount();
        m_listingProgress->show();
    });
    connect(job, &PreviewJob::finished, this, &MainWindow::finishPreview);
    job->start();
}

void MainWindow::finishPreview(bool completed) {
    std::unique_ptr<PreviewJob> job(std::exchange(m_preview, nullptr));
    job->wait();
    delete std::exchange(m_listingProgress, nullptr);
    setListBusy(false);
    if (m_closeAfterPreview) {
        m_closeAfterPreview = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    if (!completed) {
        if (!job->error().isEmpty())
            warnText(job->error());
        return;
    }
    PreviewListing listing = job->takeListing();
    if (std::exchange(m_previewAsks, false)) {
        measureBeforePermanentDelete(std::move(listing));
        return;
    }
    // A target with a mask that names nothing: said once each, as before the list.
    for (const PreviewGroup& group : listing.groups)
        if (group.notFound)
            warn("Directory not found!", QStringLiteral("\r\r") + group.target.path);
    auto* list = new PreviewWindow(this);
    list->retranslate();
    list->setListing(std::move(listing));
    list->show();
    emit previewShown(list);
}

void MainWindow::measureBeforePermanentDelete(PreviewListing listing) {
    // The space freed, measured as the List window measures it, while the window paints and its
    // commands wait.
    auto measured =
        std::make_shared<std::pair<PreviewListing, PreviewSizes>>(std::move(listing), PreviewSizes());
    setListBusy(true);
    BackgroundWork::start(
        this, [measured] { measurePreview(measured->first, measured->second); },
        [this, measured] {
            setListBusy(false);
            askBeforePermanentDelete(measured->second);
        });
}

void MainWindow::askBeforePermanentDelete(const PreviewSizes& sizes) {
    const QLocale locale;
    const QString question =
        withCounts(translate("Permanently delete %1 files and %2 folders (%3 freed)? This cannot be undone.")
                       .arg(locale.toString(qulonglong(sizes.total.files())),
                            locale.toString(qulonglong(sizes.total.folders())),
                            locale.formattedDataSize(qint64(sizes.total.freed()))));
    bool doNotAskAgain = false;
    if (!askYesNoDefaultNo(question, this, &doNotAskAgain))
        return;
    // Kept only with Yes: a No never turns the question off.
    if (doNotAskAgain) {
        action(Command::AskBeforePermanentDelete)->setChecked(false);
        toggleOption(Command::AskBeforePermanentDelete);
    }
    // The count just shown lets the worker's window show a share and the time left.
    startDeletion(sizes.total.files() + sizes.total.folders());
}

void MainWindow::closeOpenWorkers() {
    platform::closeOpenWorkers();
}

} // namespace sweepfold
