#include "targetlistview.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace sweepfold {

namespace {
// Only local files can be targets; a drop holding anything else is refused whole.
bool localFilesOnly(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty())
        return false;
    for (const QUrl& url : mime->urls())
        if (!url.isLocalFile())
            return false;
    return true;
}
// A dropped file is only named, never taken: the source is told Copy (or Link), never Move, since a
// source told "moved" may remove its originals.
bool acceptAsCopy(QDropEvent* event) {
    if (!localFilesOnly(event->mimeData()))
        return false;
    const Qt::DropActions possible = event->possibleActions();
    if (possible & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    else if (possible & Qt::LinkAction)
        event->setDropAction(Qt::LinkAction);
    else
        return false;
    event->accept();
    return true;
}
} // namespace

TargetListView::TargetListView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("targetList"));
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setAlternatingRowColors(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    // Drops arrive at the viewport; a scroll area itself passes them over.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    verticalHeader()->hide();
    // Fixed row heights keep a list of a hundred thousand rows as quick as a short one.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    // The path takes the room the mask leaves; a long path loses its middle, not the end that tells
    // targets apart. The mask column fits what it shows (a sample of rows on a long list).
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setResizeContentsPrecision(200);
    horizontalHeader()->setMinimumSectionSize(60);
    setTextElideMode(Qt::ElideMiddle);
    // Tab moves on to the buttons, as in every other list.
    setTabKeyNavigation(false);
}

void TargetListView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
}

void TargetListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Anywhere in the list, a row or empty space: with nothing selected the edit command says so.
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit editRequested();
}

void TargetListView::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptAsCopy(event))
        event->ignore();
}

void TargetListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!acceptAsCopy(event))
        event->ignore();
}

void TargetListView::dropEvent(QDropEvent* event) {
    if (!acceptAsCopy(event)) {
        event->ignore();
        return;
    }
    QStringList paths, undecodable;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (const auto path = decodedLocalPath(url))
            paths.append(*path);
        else
            undecodable.append(url.toLocalFile());
    }
    emit filesDropped(paths, undecodable);
}

void TargetListView::keyPressEvent(QKeyEvent* event) {
    // Delete removes the selection whatever modifiers are held (Shift+Delete too).
    if (event->key() == Qt::Key_Delete) {
        emit deletePressed();
        event->accept();
        return;
    }
    // Enter on a row opens it for editing, as a double-click does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier) && currentIndex().isValid()) {
        // The row with the focus is the one meant, selected or not.
        if (!selectionModel()->isRowSelected(currentIndex().row(), {}))
            selectRow(currentIndex().row());
        emit editRequested();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

std::optional<QString> decodedLocalPath(const QUrl& url) {
    if (!QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).isValidUtf8())
        return std::nullopt;
    return url.toLocalFile();
}

} // namespace sweepfold
