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
    const TargetStore& rows = m_model->targets();
    WorkerOptions options;
    options.autoClose = optionAction(QStringLiteral("AutoClosePopup"))->isChecked();
    options.permanent = m_permanentRadio->isChecked();
    if (rows.isEmpty()) {
        if (!m_noWarning)
            warn("Please add target folders!");
        return;
    }
    // The paths are rewritten as they are written, each row on its own: the list keeps them as the user
    // entered them, and a variable whose value holds a line break cannot shift one row's path onto
    // another's mask.
    const bool environment = optionAction(QStringLiteral("EnvironmentVariables"))->isChecked();
    const bool network = optionAction(QStringLiteral("NetworkDrives"))->isChecked();
    // Written beside the old job file as it is made, so a long list is never copied; the old file is
    // replaced only once every row has gone in.
    JobFileWriter job(m_settingsFolder + QLatin1String(kJobFileName));
    for (qsizetype row = 0; row < rows.size(); ++row) {
        // What the list holds is a target already: only "|" can keep it from the job file.
        if (!environment && !network) {
            if (job.add(rows.pathBytes(row), rows.maskAt(row)))
                continue;
        }
        Target t = rows.at(row);
        if (environment)
            t.path = expandVariablesInPath(t.path, m_env);
        if (network)
            t.path = resolveNetworkDrive(t.path);
        // A "|" or a line break would let the worker split a line where the user never did, and a NUL
        // would let it read a shorter path: such a job is not handed over at all. (A path that is still
        // not absolute, such as a variable that is not set, goes over: the worker refuses it on its own
        // result line and the other targets are not held up.)
        if (!targetPathProblem(t.path).isEmpty() || !job.add(t)) {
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
    if (const QString error = job.commit(); !error.isEmpty()) {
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
    TargetStore targets;
    for (int r : rows)
        targets.append(m_model->at(r));
    previewTargets(targets);
}

PreviewWindow* MainWindow::previewTargets(const TargetStore& targets) {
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
