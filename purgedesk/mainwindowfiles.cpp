// Target-list files and operation files of the main window, and the file named on the command line.

#include "appidentity.h"
#include "commandline.h"
#include "listfiles.h"
#include "mainwindow.h"
#include "messagedialog.h"
#include "schedulewindow.h"
#include "targetlisteditor.h"
#include "textfile.h"
#include "translator.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace sweepfold {

namespace {
constexpr int kSavedMessageMs = 5000;
} // namespace

QString MainWindow::chooseFile(bool save, const QString& filter, const QString& defaultSuffix) {
    QFileDialog dialog(this, QString(), QString(), filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!save)
        dialog.setFileMode(QFileDialog::ExistingFile);
    // A name typed without a suffix takes the one of the filter shown ("*.csv": csv), so that what
    // is written is the type the user picked; "Any File" keeps the default.
    const auto takeSuffixOf = [&dialog, defaultSuffix](const QString& chosen) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\(\\*\\.(\\w+)")).match(chosen);
        dialog.setDefaultSuffix(m.hasMatch() ? m.captured(1) : defaultSuffix);
    };
    takeSuffixOf(dialog.selectedNameFilter());
    connect(&dialog, &QFileDialog::filterSelected, &dialog, takeSuffixOf);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

bool MainWindow::writeTargetFile(const QString& path, const QStringList& lines, const QString& unwritable,
                                 bool bom) {
    if (!unwritable.isEmpty()) {
        warn("This path cannot be stored in the file:", QStringLiteral("\r\r") + unwritable);
        return false;
    }
    if (const QString error = writeLinesFile(path, lines, bom); !error.isEmpty()) {
        showError(error);
        return false;
    }
    return true;
}

void MainWindow::openTargetList() {
    // Every list type at first: a CSV file just saved is never hidden by a filter for text files.
    const QString filter = translate("List File") + QStringLiteral(" (*.csv *.txt);;") + listFileFilter();
    if (const QString file = chooseFile(false, filter, QStringLiteral("txt")); !file.isEmpty())
        m_targetList->loadListFile(file);
}

bool MainWindow::saveTargetList(const QString& path) {
    QString unwritable;
    const QStringList lines = listFileLines(m_targetList->model().targets(), isCsvFileName(path),
                                            m_targetList->separator(), &unwritable);
    return writeTargetFile(path, lines, unwritable, false);
}

void MainWindow::saveTargetListAs() {
    QString file = chooseFile(true, listFileFilter(), QStringLiteral("csv"));
    if (file.isEmpty())
        return;
    if (!isCsvFileName(file) && textListLosesMasks(m_targetList->model().targets()) &&
        askYesNo(translate("Masks are not kept in a text list: save as CSV?"), this))
        file = QFileInfo(file).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0
                   ? file.left(file.size() - 3) + QStringLiteral("csv")
                   : file + QStringLiteral(".csv");
    saveTargetList(file);
}

bool MainWindow::loadOperationFile(const QString& fileName) {
    QCoreApplication::processEvents();
    const LoadedTargets loaded =
        readOperationFileInto(m_targetList->model(), fileName, m_targetList->separator());
    if (loaded.read) {
        m_operationFileMode = loaded.mode;
        setCurrentOperationFile(fileName);
        if (loaded.noWarning)
            m_noWarning = true;
        // The mode the file runs in everywhere else, unless the command line chose one.
        setDeletionMode(m_commandLineMode.value_or(loaded.mode));
    }
    return m_targetList->takeLoaded(loaded);
}

void MainWindow::openOperationFile() {
    if (const QString file = chooseFile(false, operationFileFilter(), QStringLiteral("swpf"));
        !file.isEmpty())
        loadOperationFile(file);
}

bool MainWindow::saveOperationFile(const QString& path) {
    QString unwritable;
    const QStringList lines = operationFileLines(m_targetList->model().targets(), m_noWarning,
                                                 m_targetList->separator(), &unwritable, deletionMode());
    // With a byte-order mark, so that readers falling back to a legacy code page still read UTF-8.
    if (!writeTargetFile(path, lines, unwritable, true))
        return false;
    m_operationFileMode = deletionMode();
    // A save is silent otherwise: the status line says it happened, and where.
    statusBar()->showMessage(translate("Saved: %1").arg(QFileInfo(path).fileName()), kSavedMessageMs);
    return true;
}

void MainWindow::saveOperationFileAs() {
    const QString path = chooseFile(true, operationFileFilter(), QStringLiteral("swpf"));
    if (!path.isEmpty() && saveOperationFile(path))
        setCurrentOperationFile(path);
}

void MainWindow::saveCurrentOperationFile() {
    if (m_currentOperationFile.isEmpty())
        saveOperationFileAs();
    else
        saveOperationFile(m_currentOperationFile);
}

void MainWindow::setCurrentOperationFile(const QString& file) {
    m_currentOperationFile = file;
    action(Command::ScheduleOperationFile)->setEnabled(!file.isEmpty());
    // The open file's name first, as editors show theirs.
    const QString title = ownAppIdentity().title;
    setWindowTitle(file.isEmpty() ? title : QFileInfo(file).fileName() + QStringLiteral(" \u2014 ") + title);
}

void MainWindow::scheduleOperationFile() {
    if (m_currentOperationFile.isEmpty())
        return;
    const SystemdUserManager manager;
    ScheduleWindow window(QFileInfo(m_currentOperationFile).absoluteFilePath(), programFilePath(), manager,
                          userUnitFolder(), this);
    window.setFileMode(m_operationFileMode);
    showHelpMenuWindow(window);
}

void MainWindow::runCommandLineFile() {
    m_commandLineTimer->stop();
    if (m_commandLine.isEmpty())
        return;
    m_targetList->removeAll();
    const QString file = QFile::decodeName(m_commandLine);
    const QString exact = exactFilePath(m_commandLine);
    if (exact.isEmpty()) {
        showError(fileReadError(file, errorText(errno)));
        return;
    }
    // A name that is not valid text is read through its descriptor: it cannot be the current file.
    bool loaded;
    if (isOperationFileName(file)) {
        loaded = loadOperationFile(exact);
        if (exact != file)
            setCurrentOperationFile(QString());
    } else {
        loaded = m_targetList->loadListFile(file, exact);
    }
    if (loaded && m_commandLineRuns)
        deleteAll();
}

} // namespace sweepfold
