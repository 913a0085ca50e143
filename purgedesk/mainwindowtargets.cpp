// The main window's commands on the target list: the dialogs that choose what to add, and editing;
// the list itself changes through TargetListEditor.

#include "edittargetsdialog.h"
#include "filemanager.h"
#include "mainwindow.h"
#include "targetlisteditor.h"
#include "targetlistview.h"
#include "translator.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QTreeView>

namespace sweepfold {

// Returns the chosen folders, or an empty list on Cancel, which the callers take as nothing to do.
// A window kept on top could cover the dialog, so that state is lifted meanwhile; onTop is read
// once so that lowering and raising stay paired. A return added in between would leave the window
// lowered.
QStringList MainWindow::pickFolders(bool several, bool translateTexts) {
    const bool onTop = action(Command::StayOnTop)->isChecked();
    if (onTop)
        lowerStayOnTop();
    QFileDialog dialog(this, translateTexts ? translate("Select folder:") : QStringLiteral("Select folder:"),
                       m_targetList->lastFolder());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, translateTexts ? translate("Select") : QStringLiteral("Select"));
    if (several) {
        // Qt's own dialog lets several folders be chosen in its views.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        // The views exist as child widgets only in Qt's own dialog, so the option above has to be
        // set before they are looked for.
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
    m_targetList->addPaths(
        QFileDialog::getOpenFileNames(this, QString(), QString(), QStringLiteral("Any File (*)")));
}

void MainWindow::addFolders() {
    const QStringList folders = pickFolders(true, true);
    if (folders.isEmpty())
        return;
    // The first of the chosen folders is handed on as the place where the next picker opens.
    m_targetList->setLastFolder(folders.first());
    m_targetList->addPaths(folders);
}

void MainWindow::addSubfolders() {
    const QStringList folder = pickFolders(false, false);
    if (!folder.isEmpty())
        m_targetList->addSubfoldersOf(folder.first());
}

void MainWindow::addRecursiveSubfolders() {
    const QStringList folder = pickFolders(false, false);
    if (!folder.isEmpty())
        m_targetList->addAllSubfoldersOf(folder.first());
}

// Takes the path back out of the menu entry's text. An entry "DOCS=/srv/a&&b/" first becomes
// "DOCS=/srv/a&b/", as a menu writes a plain ampersand doubled; the part after the first "=" then
// loses its final slash and "/srv/a&b" is added with an empty mask. A later "=" stays in the path,
// and an entry without one is ignored.
void MainWindow::addEnvironmentFolder(QAction* item) {
    QString caption = item->text();
    caption.replace(QLatin1String("&&"), QLatin1String("&"));
    const qsizetype eq = caption.indexOf(u'=');
    if (eq < 0)
        return;
    QString path = caption.mid(eq + 1).trimmed();
    // The size test keeps the root folder "/" from becoming an empty path.
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    m_targetList->addTarget(path, QString());
}

void MainWindow::removeSelected() {
    m_targetList->removeSelected();
}

void MainWindow::removeAll() {
    m_targetList->removeAll();
}

void MainWindow::copyAllTargets() {
    m_targetList->copyAll();
}

void MainWindow::pasteTargets() {
    m_targetList->paste();
}

void MainWindow::showInFileManager() {
    for (int row : m_targetList->selectedRows()) {
        const QString path = m_targetList->model().at(row).path;
        // Tested row by row, so one missing target beeps and the others still open. exists()
        // follows symbolic links: a link whose target is gone counts as missing.
        if (QFileInfo::exists(path))
            platform::showInFileManager(path);
        else
            QApplication::beep();
    }
}

void MainWindow::editSelected() {
    const QList<int> rows = m_targetList->selectedRows();
    if (rows.isEmpty()) {
        warn("No Item Selected!");
        return;
    }
    // The dialog works on the model and these row numbers, so the rows must not shift while it is
    // open; exec() blocks the window until then. Its result is not read here, and loadSelection()
    // runs first so that the dialog opens filled.
    EditTargetsDialog edit(m_targetList->model(), rows, this);
    edit.loadSelection();
    edit.exec();
}

} // namespace sweepfold
