// Handing the target list to the worker, closing workers, and previewing what a job would cover.

#include "closechannel.h"
#include "jobfile.h"
#include "mainwindow.h"
#include "messagedialog.h"
#include "preview.h"
#include "previewwindow.h"
#include "textfile.h"
#include "translator.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QProgressDialog>
#include <QRadioButton>
#include <QThread>

namespace sweepfold {

QString MainWindow::workerProgram() const {
    return m_programFolder + QStringLiteral("/delete");
}

void MainWindow::deleteAll() {
    const QList<Target>& rows = m_model->targets();
    WorkerOptions options;
    options.autoClose = optionAction(QStringLiteral("AutoClosePopup"))->isChecked();
    options.permanent = m_permanentRadio->isChecked();
    if (rows.isEmpty()) {
        if (!m_noWarning)
            warn("Please add target folders!");
        return;
    }
    // The paths are rewritten on a copy, each row on its own: the list keeps them as the user entered
    // them, and a variable whose value holds a line break cannot shift one row's path onto another's
    // mask.
    const bool environment = optionAction(QStringLiteral("EnvironmentVariables"))->isChecked();
    const bool network = optionAction(QStringLiteral("NetworkDrives"))->isChecked();
    QList<Target> rewritten;
    if (environment || network) {
        rewritten.reserve(rows.size());
        for (const Target& t : rows) {
            QString path = environment ? expandVariablesInPath(t.path, m_env) : t.path;
            rewritten.append({network ? resolveNetworkDrive(path) : path, t.mask});
        }
    }
    // Without rewriting, the list itself is the job: a long list is not copied.
    const QList<Target>& job = environment || network ? rewritten : rows;
    // A "|" or a line break would let the worker split a line where the user never did, and a NUL
    // would let it read a shorter path: such a job is not handed over at all. (A path that is still
    // not absolute, such as a variable that is not set, goes over: the worker refuses it on its own
    // result line and the other targets are not held up.)
    for (const Target& t : job) {
        if (!jobLineProblem(t).isEmpty() || !targetPathProblem(t.path).isEmpty()) {
            warn("This target cannot be handed to the worker:", QStringLiteral("\r\r") + shownPath(t.path));
            return;
        }
    }
    try {
        m_settings->writeString(QLatin1String(kActionKey), QLatin1String(kActionPending));
    } catch (const SettingsWriteError& e) {
        showError(e.message());
        return;
    }
    if (const QString error = writeJobFile(m_settingsFolder + QLatin1String(kJobFileName), job);
        !error.isEmpty()) {
        showError(error);
        return;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Detached: not waited for, and no zombie is left when it ends.
    QProcess::startDetached(workerProgram(), workerArguments(options), QDir::currentPath());
    QApplication::restoreOverrideCursor();
}

void MainWindow::listAll() {
    previewTargets(m_model->targets());
}

void MainWindow::listSelected() {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    QList<Target> targets;
    for (int r : rows)
        targets.append(m_model->at(r));
    previewTargets(targets);
}

PreviewWindow* MainWindow::previewTargets(const QList<Target>& targets) {
    LineStore lines;
    std::atomic<bool> cancel{false};
    // Long walks run beside the window; after a moment a dialog offers to cancel them.
    QProgressDialog progress(translate("Listing..."), translate("Cancel"), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    for (const Target& t : targets) {
        PreviewResult result;
        QEventLoop loop;
        QThread* thread = QThread::create([&] { result = previewTarget(t.path, t.mask, &cancel); });
        connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
        thread->start();
        loop.exec();
        thread->wait();
        delete thread;
        if (cancel) {
            progress.reset();
            return nullptr;
        }
        if (result.kind == PreviewResult::Kind::Error) {
            progress.reset();
            showError(result.error);
            return nullptr;
        }
        if (result.kind == PreviewResult::Kind::NotFound) {
            warn("Directory not found!", QStringLiteral("\r\r") + t.path);
            continue;
        }
        if (lines.isEmpty())
            lines = std::move(result.lines);
        else
            lines.append(result.lines);
    }
    progress.reset();
    auto* list = new PreviewWindow(this);
    list->retranslate();
    list->setLines(std::move(lines));
    list->show();
    return list;
}

void MainWindow::closeOpenWorkers() {
    platform::closeOpenWorkers();
}

} // namespace sweepfold
