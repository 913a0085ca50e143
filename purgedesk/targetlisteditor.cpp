/*
 * Changes the target list on behalf of the window and moves targets between the model, the view's
 * selection and the clipboard. Adding commands take nextRow() before they touch the model and
 * collect the paths it refuses, then hand both to finishAdding, which brings the view up to date
 * and reports. A subfolder walk gathers its folders in the background and adds them only once it
 * has ended; m_walking keeps a second walk from starting meanwhile. List files share the same
 * ending but leave the selection alone.
 */
#include "targetlisteditor.h"

#include "appidentity.h"
#include "backgroundwork.h"
#include "filemanager.h"
#include "listfiles.h"
#include "messagedialog.h"
#include "resultline.h"
#include "subfolders.h"
#include "targetlistview.h"
#include "textfile.h"
#include "translator.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace sweepfold {

TargetListEditor::TargetListEditor(QWidget* window)
    : QObject(window), m_window(window), m_model(new TargetListModel(this)) {}

// setModel gives the view the selection model that finishAdding and selectedRows rely on. Until
// this is called m_view is null, and both do without a selection.
void TargetListEditor::setView(TargetListView* view) {
    m_view = view;
    m_view->setModel(m_model);
    connect(m_view, &TargetListView::filesDropped, this,
            [this](const QStringList& names, const QStringList& bad) { addPaths(names, bad); });
    connect(m_view, &TargetListView::deletePressed, this, &TargetListEditor::removeSelected);
}

void TargetListEditor::warn(const QString& text) const {
    showWarning(text, m_window);
}

// Counts the stored rows, not rowCount(), which leaves out rows not yet announced. The number
// becomes a valid view row once finishAdding has flushed.
int TargetListEditor::nextRow() const {
    return int(m_model->targets().size());
}

void TargetListEditor::finishAdding(const QStringList& refused, int firstNewRow) {
    // Every adding command ends here: the view learns of its rows at once, and what was added is
    // selected and scrolled to, so it is never appended out of sight.
    m_model->flush();
    // If every path was refused or already listed, nothing lies at firstNewRow: with 5 rows before
    // and after, 5 < 5 fails and the old selection stays.
    if (m_view && firstNewRow >= 0 && firstNewRow < m_model->rowCount()) {
        const QModelIndex first = m_model->index(firstNewRow, 0);
        const QModelIndex last = m_model->index(m_model->rowCount() - 1, 1);
        m_view->selectionModel()->select(QItemSelection(first, last),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // NoUpdate moves the current row without disturbing the selection just made.
        m_view->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        m_view->scrollTo(m_model->index(m_model->rowCount() - 1, 0));
    }
    if (refused.isEmpty())
        return;
    warn(translate("A path that is empty or holds NUL, a line break or invalid text cannot be a target:") +
         QStringLiteral("\r\r") + shownPaths(refused));
}

AddResult TargetListEditor::addTarget(const QString& path, const QString& mask) {
    const int first = nextRow();
    const AddResult r = m_model->addTarget(path, mask);
    // A duplicate brings neither a row nor a message; only the returned AlreadyListed tells the
    // caller.
    finishAdding(r == AddResult::Refused ? QStringList{path} : QStringList(), first);
    return r;
}

AddResult TargetListEditor::addCsvLine(const QString& line) {
    const int first = nextRow();
    const AddResult r = m_model->addCsvLine(line, m_separator);
    finishAdding(r == AddResult::Refused ? QStringList{line} : QStringList(), first);
    return r;
}

// Leaves flushing and reporting to the caller, which must have taken nextRow() beforehand.
QStringList TargetListEditor::addLines(const QStringList& lines) {
    QStringList refused;
    for (const QString& line : lines)
        if (m_model->addTarget(line, QString()) == AddResult::Refused)
            refused << line;
    return refused;
}

void TargetListEditor::addPaths(const QStringList& names, const QStringList& undecodable) {
    const int first = nextRow();
    finishAdding(addLines(names) + undecodable, first);
}

QList<int> TargetListEditor::selectedRows() const {
    // From the ranges, not row by row: asking whether each of a million rows is whole takes seconds.
    QList<int> rows;
    if (!m_view)
        return rows;
    // One row can turn up in several ranges, and ranges come in no set order, so the rows are
    // sorted and made unique: ranges 4-5 and 1-2 give 1, 2, 4, 5.
    for (const QItemSelectionRange& range : m_view->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.append(r);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TargetListEditor::removeSelected() {
    m_model->removeRowsAt(selectedRows());
}

void TargetListEditor::removeAll() {
    m_model->clear();
}

void TargetListEditor::walkAndAdd(const QString& folder, int depth, const QString& mask) {
    // A request made during a walk is dropped, not queued, and leaves m_lastFolder as it was.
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
    // Shared by both functions below, so the result lives until the later one is done. The walking
    // function writes only here and never touches the model or the view.
    auto found = std::make_shared<Found>();
    emit busyChanged(true);
    BackgroundWork::start(
        this,
        [found, folder, depth] {
            found->error =
                collectSubfolders(folder, WalkDepth(depth), found->folders, nullptr, &found->undecodable);
        },
        [this, found, folder, mask] {
            // The walked folder itself is not to become a target. It is compared with its trailing
            // slash, "/x/d" as "/x/d/", before addTarget strips that slash.
            const QString self = folder.endsWith(u'/') ? folder : folder + u'/';
            // Taken after the walk, since a row number from its start would be wrong had the list
            // changed in between.
            const int first = nextRow();
            if (m_view)
                m_view->setUpdatesEnabled(false);
            QStringList refused;
            for (const QString& f : std::as_const(found->folders))
                if (f != self && m_model->addTarget(f, mask) == AddResult::Refused)
                    refused << f;
            if (m_view)
                m_view->setUpdatesEnabled(true);
            m_walking = false;
            emit busyChanged(false);
            // An error does not discard the folders found before it: they were added above and are
            // still selected below.
            if (found->error != 0)
                warn(folder + QStringLiteral(": ") + errorText(found->error));
            finishAdding(refused + found->undecodable, first);
            emit subfoldersAdded();
        });
}

void TargetListEditor::addSubfoldersOf(const QString& folder) {
    walkAndAdd(folder, 1, QString());
}

void TargetListEditor::addAllSubfoldersOf(const QString& folder) {
    walkAndAdd(folder, 0, QStringLiteral("*"));
}

namespace {
// The targets with their masks, beside the paths as text: what Paste takes back whole.
const QString kTargetsFormat = QStringLiteral("text/csv");
} // namespace

void TargetListEditor::copyAll() {
    QString text;
    for (const Target& t : m_model->targets())
        text += t.path + QStringLiteral("\r\n");
    // The clipboard takes ownership of this object in setMimeData, so it is not deleted here.
    auto* mime = new QMimeData;
    mime->setText(text);
    QString unwritable;
    const QStringList csv = listFileLines(m_model->targets(), true, m_separator, &unwritable);
    // The CSV form is offered only when every target could be written; otherwise just the plain
    // paths are.
    if (unwritable.isEmpty() && !csv.isEmpty())
        mime->setData(kTargetsFormat, (csv.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    QGuiApplication::clipboard()->setMimeData(mime);
}

void TargetListEditor::paste() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return;
    // Targets copied from a list keep their masks: a mask target never comes back as a whole folder.
    if (mime->hasFormat(kTargetsFormat)) {
        // Any program's text/csv lands here, and the clipboard's other formats are then ignored.
        const int first = nextRow();
        QStringList refused;
        for (const QString& line : splitLines(QString::fromUtf8(mime->data(kTargetsFormat))))
            if (!line.isEmpty() && m_model->addCsvLine(line, m_separator) == AddResult::Refused)
                refused << line;
        finishAdding(refused, first);
        return;
    }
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
        // One line that matches no spelling is enough to make the whole text win over the file
        // list.
        const bool justTheFiles =
            !names.isEmpty() && std::all_of(lines.begin(), lines.end(), [&](const QString& l) {
                return l.isEmpty() || spellings.contains(l);
            });
        if (!justTheFiles) {
            addPaths(lines);
            return;
        }
    }
    addPaths(names, undecodable);
}

bool TargetListEditor::takeLoaded(const LoadedTargets& loaded) {
    if (!loaded.read) {
        showErrorBox(loaded.error, QLatin1String(kApplicationTitle), m_window);
        return false;
    }
    // The loaded rows are already in the model; without a row number this only announces them and
    // reports refusals. Refused lines still count as a successful load.
    finishAdding(loaded.refused);
    return true;
}

// The format is judged by name even when readAs is opened, since that spelling need not keep the
// ending.
bool TargetListEditor::loadListFile(const QString& name, const QString& readAs) {
    return takeLoaded(
        readListFileInto(*m_model, readAs.isEmpty() ? name : readAs, m_separator, isCsvFileName(name)));
}

} // namespace sweepfold
