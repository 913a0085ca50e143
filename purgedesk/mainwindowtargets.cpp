// The commands of the main window that change the target list: adding, removing, pasting, editing.

#include "backgroundwork.h"
#include "edittargetsdialog.h"
#include "filemanager.h"
#include "mainwindow.h"
#include "messagedialog.h"
#include "resultline.h"
#include "subfolders.h"
#include "targetlistview.h"
#include "textfile.h"
#include "translator.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QMimeData>
#include <QSet>
#include <QTreeView>
#include <QUrl>
#include <memory>

namespace sweepfold {

int MainWindow::nextRow() const {
    return int(m_model->targets().size());
}

void MainWindow::finishAdding(const QStringList& refused, int firstNewRow) {
    // Every adding command ends here: the view learns of its rows at once, and what was added is
    // selected and scrolled to, so it is never appended out of sight.
    m_model->flush();
    if (firstNewRow >= 0 && firstNewRow < m_model->rowCount()) {
        const QModelIndex first = m_model->index(firstNewRow, 0);
        const QModelIndex last = m_model->index(m_model->rowCount() - 1, 1);
        m_listView->selectionModel()->select(QItemSelection(first, last),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_listView->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        m_listView->scrollTo(m_model->index(m_model->rowCount() - 1, 0));
    }
    if (refused.isEmpty())
        return;
    warn("A path that is empty or holds NUL, a line break or invalid text cannot be a target:",
         QStringLiteral("\r\r") + shownPaths(refused));
}

AddResult MainWindow::addTarget(const QString& path, const QString& mask) {
    const int first = nextRow();
    const AddResult r = m_model->addTarget(path, mask);
    finishAdding(r == AddResult::Refused ? QStringList{path} : QStringList(), first);
    return r;
}

AddResult MainWindow::addCsvLine(const QString& line) {
    const int first = nextRow();
    const AddResult r = m_model->addCsvLine(line, m_listSeparator);
    finishAdding(r == AddResult::Refused ? QStringList{line} : QStringList(), first);
    return r;
}

QList<int> MainWindow::selectedRows() const {
    // From the ranges, not row by row: asking whether each of a million rows is whole takes seconds.
    QList<int> rows;
    for (const QItemSelectionRange& range : m_listView->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.append(r);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QStringList MainWindow::pickFolders(bool several, bool translateTexts) {
    const bool onTop = action(Command::StayOnTop)->isChecked();
    if (onTop)
        lowerStayOnTop();
    QFileDialog dialog(this, translateTexts ? translate("Select folder:") : QStringLiteral("Select folder:"),
                       m_lastFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, translateTexts ? translate("Select") : QStringLiteral("Select"));
    if (several) {
        // Qt's own dialog lets several folders be chosen in its views.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        for (auto* view : dialog.findChildren<QAbstractItemView*>())
            if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view))
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    QStringList chosen;
    if (dialog.exec() == QDialog::Accepted)
        chosen = dialog.selectedFiles();
    if (onTop)
        raiseStayOnTop();
    return chosen;
}

void MainWindow::addFiles() {
    // "*" rather than "*.*": on Linux many files have no extension.
    addDroppedPaths(
        QFileDialog::getOpenFileNames(this, QString(), QString(), QStringLiteral("Any File (*)")));
}

void MainWindow::addFolders() {
    const QStringList folders = pickFolders(true, true);
    if (folders.isEmpty())
        return;
    m_lastFolder = folders.first();
    addDroppedPaths(folders);
}

void MainWindow::addSubfolders() {
    const QStringList folder = pickFolders(false, false);
    if (!folder.isEmpty())
        addSubfoldersOf(folder.first());
}

void MainWindow::addRecursiveSubfolders() {
    const QStringList folder = pickFolders(false, false);
    if (!folder.isEmpty())
        addAllSubfoldersOf(folder.first());
}

void MainWindow::walkAndAdd(const QString& folder, int depth, const QString& mask) {
    if (folder.trimmed().isEmpty() || m_walking)
        return;
    m_lastFolder = folder;
    m_walking = true;
    // The walk runs beside the window so that it keeps painting; the list and its commands wait for
    // its end.
    struct Found {
        QStringList folders, undecodable;
        int error = 0;
    };
    auto found = std::make_shared<Found>();
    setListCommandsEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    BackgroundWork::start(
        this,
        [found, folder, depth] {
            found->error =
                collectSubfolders(folder, WalkDepth(depth), found->folders, nullptr, &found->undecodable);
        },
        [this, found, folder, mask] {
            const QString self = folder.endsWith(u'/') ? folder : folder + u'/';
            const int first = nextRow();
            m_listView->setUpdatesEnabled(false);
            QStringList refused;
            for (const QString& f : std::as_const(found->folders))
                if (f != self && m_model->addTarget(f, mask) == AddResult::Refused)
                    refused << f;
            m_listView->setUpdatesEnabled(true);
            QApplication::restoreOverrideCursor();
            setListCommandsEnabled(true);
            m_walking = false;
            if (found->error != 0)
                warnText(folder + QStringLiteral(": ") + errorText(found->error));
            finishAdding(refused + found->undecodable, first);
            emit subfoldersAdded();
        });
}

void MainWindow::addSubfoldersOf(const QString& folder) {
    walkAndAdd(folder, 1, QString());
}

void MainWindow::addAllSubfoldersOf(const QString& folder) {
    walkAndAdd(folder, 0, QStringLiteral("*"));
}

void MainWindow::addEnvironmentFolder(QAction* item) {
    QString caption = item->text();
    caption.replace(QLatin1String("&&"), QLatin1String("&"));
    const qsizetype eq = caption.indexOf(u'=');
    if (eq < 0)
        return;
    QString path = caption.mid(eq + 1).trimmed();
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    addTarget(path, QString());
}

void MainWindow::addDroppedPaths(const QStringList& names, const QStringList& undecodable) {
    const int first = nextRow();
    finishAdding(addLines(names, false, QString()) + undecodable, first);
}

void MainWindow::removeSelected() {
    m_model->removeRowsAt(selectedRows());
}

void MainWindow::removeAll() {
    m_model->clear();
}

void MainWindow::showInFileManager() {
    for (int row : selectedRows()) {
        const QString path = m_model->at(row).path;
        if (QFileInfo::exists(path))
            platform::showInFileManager(path);
        else
            QApplication::beep();
    }
}

void MainWindow::editSelected() {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        warn("No Item Selected!");
        return;
    }
    EditTargetsDialog edit(*m_model, rows, this);
    edit.loadSelection();
    edit.exec();
}

QStringList MainWindow::addLines(const QStringList& lines, bool csv, const QString& defaultMask) {
    QStringList refused;
    for (const QString& line : lines) {
        const AddResult r =
            csv ? m_model->addCsvLine(line, m_listSeparator) : m_model->addTarget(line, defaultMask);
        if (r == AddResult::Refused)
            refused << line;
    }
    return refused;
}

void MainWindow::copyAllTargets() {
    QString text;
    for (const Target& t : m_model->targets())
        text += t.path + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
}

void MainWindow::pasteTargets() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return;
    // Files copied in a file manager: text/uri-list, or GNOME's own list ("copy" or "cut", then URLs).
    QList<QUrl> urls = mime->urls();
    const QByteArray gnome = mime->data(QStringLiteral("x-special/gnome-copied-files"));
    if (urls.isEmpty() && !gnome.isEmpty()) {
        const QList<QByteArray> parts = gnome.split('\n');
        for (qsizetype i = 1; i < parts.size(); ++i)
            if (!parts[i].trimmed().isEmpty())
                urls.append(QUrl::fromEncoded(parts[i].trimmed()));
    }
    QStringList names, undecodable;
    QSet<QString> spellings; // how the file list reads as text: as URLs or as paths
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        if (const auto path = decodedLocalPath(url))
            names.append(*path);
        else
            undecodable.append(url.toLocalFile());
        spellings << url.toString() << url.toString(QUrl::FullyEncoded) << url.toLocalFile();
    }
    if (mime->hasText() && !mime->text().isEmpty()) {
        // Text first, unless it is only the file list spelled out (file managers add that too).
        const QStringList lines = splitLines(mime->text());
        const bool justTheFiles =
            !names.isEmpty() && std::all_of(lines.begin(), lines.end(), [&](const QString& l) {
                return l.isEmpty() || spellings.contains(l);
            });
        if (!justTheFiles) {
            const int first = nextRow();
            finishAdding(addLines(lines, false, QString()), first);
            return;
        }
    }
    addDroppedPaths(names, undecodable);
}

} // namespace sweepfold
