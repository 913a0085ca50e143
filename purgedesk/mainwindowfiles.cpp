// Target-list files and operation files of the main window, and the file named on the command line.

#include "listfiles.h"
#include "mainwindow.h"
#include "textfile.h"
#include "translator.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

namespace sweepfold {

bool MainWindow::addTargetsFromFile(const QString& fileName,
                                    const std::function<std::optional<AddResult>(const QString&)>& addLine) {
    QStringList refused;
    // Line by line, straight into the list: a long list never exists twice in memory.
    const bool read = forEachFileLine(fileName, [&](QString&& line) {
        if (addLine(line) == AddResult::Refused)
            refused << line;
    });
    if (!read) {
        showError(fileReadError(fileName));
        return false;
    }
    reportRefused(refused);
    return true;
}

bool MainWindow::loadTargetList(const QString& fileName) {
    const bool csv = isCsvFileName(fileName);
    const QString anyFile = QStringLiteral("*.*");
    return addTargetsFromFile(fileName, [&](const QString& line) {
        return csv ? m_model->addCsvLine(line, m_listSeparator) : m_model->addTarget(line, anyFile);
    });
}

QString MainWindow::chooseFile(bool save, const QString& filter, const QString& defaultSuffix) {
    QFileDialog dialog(this, QString(), QString(), filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!save)
        dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(defaultSuffix);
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
    if (const QString file = chooseFile(false, m_listFilter, QStringLiteral("txt")); !file.isEmpty())
        loadTargetList(file);
}

bool MainWindow::saveTargetList(const QString& path) {
    QString unwritable;
    const QStringList lines =
        listFileLines(m_model->targets(), isCsvFileName(path), m_listSeparator, &unwritable);
    return writeTargetFile(path, lines, unwritable, false);
}

void MainWindow::saveTargetListAs() {
    if (const QString file = chooseFile(true, m_listFilter, QStringLiteral("txt")); !file.isEmpty())
        saveTargetList(file);
}

bool MainWindow::loadOperationFile(const QString& fileName) {
    if (!QFileInfo(fileName).isReadable() || QFileInfo(fileName).isDir()) {
        showError(fileReadError(fileName));
        return false;
    }
    m_currentOperationFile = fileName;
    QCoreApplication::processEvents();
    OperationFileReader reader;
    const bool read = addTargetsFromFile(fileName, [&](const QString& line) -> std::optional<AddResult> {
        if (!reader.read(line))
            return std::nullopt;
        return line.contains(u'"') ? m_model->addCsvLine(line, m_listSeparator)
                                   : m_model->addTarget(line, QString());
    });
    if (read && reader.noWarning())
        m_noWarning = true;
    return read;
}

void MainWindow::openOperationFile() {
    if (const QString file = chooseFile(false, m_operationFilter, QStringLiteral("swpf")); !file.isEmpty())
        loadOperationFile(file);
}

bool MainWindow::saveOperationFile(const QString& path) {
    QString unwritable;
    const QStringList lines =
        operationFileLines(m_model->targets(), m_noWarning, m_listSeparator, &unwritable);
    // With a byte-order mark, so that readers falling back to a legacy code page still read UTF-8.
    return writeTargetFile(path, lines, unwritable, true);
}

void MainWindow::saveOperationFileAs() {
    const QString path = chooseFile(true, m_operationFilter, QStringLiteral("swpf"));
    if (!path.isEmpty() && saveOperationFile(path))
        m_currentOperationFile = path;
}

void MainWindow::saveCurrentOperationFile() {
    if (m_currentOperationFile.isEmpty())
        saveOperationFileAs();
    else
        saveOperationFile(m_currentOperationFile);
}

void MainWindow::runCommandLineFile() {
    m_commandLineTimer->stop();
    if (m_commandLine.isEmpty())
        return;
    m_model->clear();
    QString file;
    for (const QString& a : m_commandLine)
        file += u' ' + a;
    while (!file.isEmpty() && (file.front().isSpace() || file.front().category() == QChar::Other_Control))
        file.remove(0, 1);
    while (!file.isEmpty() && (file.back().isSpace() || file.back().category() == QChar::Other_Control))
        file.chop(1);
    // Only the extension is compared without regard to case: Linux file names are case-sensitive, so
    // the path itself is used as given.
    const bool operation = QFileInfo(file).fileName().toLower().endsWith(QLatin1String(".swpf"));
    const bool loaded = operation ? loadOperationFile(file) : loadTargetList(file);
    if (loaded)
        deleteAll();
}

} // namespace sweepfold
