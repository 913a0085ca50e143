#include "previewwindow.h"
#include "accessiblewindow.h"
#include "messagedialog.h"
#include "translator.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace sweepfold {

// A preview as a tree: a row per target, its entries below it. Entries become text only when shown;
// sorting and filtering reorder indices, never the entries themselves.
class PreviewModel : public QAbstractItemModel {
  public:
    enum Column { PathColumn, SizeColumn, ColumnCount };
    using QAbstractItemModel::QAbstractItemModel;

    void setListing(PreviewListing listing) {
        beginResetModel();
        m_listing = std::move(listing);
        m_visible.assign(m_listing.groups.size(), {});
        rebuild();
        endResetModel();
    }
    const PreviewListing& listing() const { return m_listing; }

    void setFilter(const QString& text) {
        if (text == m_filter)
            return;
        beginResetModel();
        m_filter = text;
        rebuild();
        endResetModel();
    }

    // The row's text as shown, for copying.
    QString text(const QModelIndex& index) const {
        if (!index.isValid())
            return {};
        if (!index.parent().isValid())
            return groupText(index.row());
        return m_listing.paths.at(entryAt(index));
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
        if (row < 0 || column < 0 || column >= ColumnCount)
            return {};
        if (!parent.isValid())
            return row < int(m_listing.groups.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
        if (parent.internalId() != 0 || row >= int(m_visible[std::size_t(parent.row())].size()))
            return {};
        return createIndex(row, column, quintptr(parent.row()) + 1);
    }
    QModelIndex parent(const QModelIndex& child) const override {
        if (!child.isValid() || child.internalId() == 0)
            return {};
        return createIndex(int(child.internalId() - 1), 0, quintptr(0));
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        if (!parent.isValid())
            return int(m_listing.groups.size());
        if (parent.internalId() != 0 || parent.column() != 0)
            return 0;
        return int(m_visible[std::size_t(parent.row())].size());
    }
    int columnCount(const QModelIndex& = {}) const override { return ColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const bool group = index.internalId() == 0;
        if (role == Qt::ForegroundRole && group) {
            const LogColor color = m_listing.groups[std::size_t(index.row())].line.color;
            // On the window's light background: the worker's colours, dark enough to read.
            if (color == LogColor::Red)
                return QColor(0xb0, 0x00, 0x20);
            if (color == LogColor::Yellow)
                return QColor(0x8a, 0x5a, 0x00);
            return {};
        }
        if (role == Qt::TextAlignmentRole && index.column() == SizeColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        if (index.column() == SizeColumn) {
            const quint64 bytes = group ? m_listing.groups[std::size_t(index.row())].space.freed()
                                        : m_listing.sizes[std::size_t(entryAt(index))];
            return QLocale().formattedDataSize(qint64(bytes));
        }
        if (group)
            return groupText(index.row());
        const qsizetype entry = entryAt(index);
        QString path = m_listing.paths.at(entry);
        if (m_listing.unreadable[std::size_t(entry)])
            path +=
                QStringLiteral("  (") + translate("its contents could not be read: they go with it") + u')';
        return path;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == PathColumn ? translate("Path") : translate("Size");
    }

    // By path (in the order of their bytes, as sort in the C locale) or by size; within each target.
    void sort(int column, Qt::SortOrder order) override {
        emit layoutAboutToBeChanged();
        m_sortColumn = column;
        m_sortOrder = order;
        for (std::vector<qsizetype>& rows : m_visible)
            sortRows(rows);
        emit layoutChanged();
    }

  private:
    QString groupText(int row) const {
        const PreviewGroup& g = m_listing.groups[std::size_t(row)];
        // What goes, counted: the job's own line where it would refuse or fail the target.
        if (g.line.color == LogColor::Lime)
            return dryRunText(g.space, m_listing.mode, false) + QStringLiteral(" - ") + g.target.path;
        return g.line.text;
    }
    qsizetype entryAt(const QModelIndex& index) const {
        return m_visible[std::size_t(index.internalId() - 1)][std::size_t(index.row())];
    }
    void sortRows(std::vector<qsizetype>& rows) const {
        if (m_sortColumn < 0)
            return;
        const auto less = [this](qsizetype a, qsizetype b) {
            if (m_sortColumn == SizeColumn &&
                m_listing.sizes[std::size_t(a)] != m_listing.sizes[std::size_t(b)])
                return m_listing.sizes[std::size_t(a)] < m_listing.sizes[std::size_t(b)];
            return m_listing.paths.bytesAt(a) < m_listing.paths.bytesAt(b);
        };
        if (m_sortOrder == Qt::AscendingOrder)
            std::stable_sort(rows.begin(), rows.end(), less);
        else
            std::stable_sort(rows.begin(), rows.end(), [&](qsizetype a, qsizetype b) { return less(b, a); });
    }
    void rebuild() {
        for (std::size_t g = 0; g < m_listing.groups.size(); ++g) {
            const PreviewGroup& group = m_listing.groups[g];
            std::vector<qsizetype>& rows = m_visible[g];
            rows.clear();
            rows.reserve(std::size_t(group.count));
            for (qsizetype i = group.first; i < group.first + group.count; ++i)
                if (m_filter.isEmpty() || m_listing.paths.at(i).contains(m_filter, Qt::CaseInsensitive))
                    rows.push_back(i);
            sortRows(rows);
        }
    }

    PreviewListing m_listing;
    std::vector<std::vector<qsizetype>> m_visible; // per target: its entries shown, in display order
    QString m_filter;
    int m_sortColumn = -1; // -1: the order of the walk
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("previewWindow"));
    platform::announceAsWindow(this);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("previewFilter"));
    m_filter->setClearButtonEnabled(true);
    layout->addWidget(m_filter);
    m_listView = new QTreeView(this);
    m_listView->setObjectName(QStringLiteral("previewList"));
    // Rows of one height are laid out only where they are seen: a million lines are as quick to show
    // and scroll as a hundred.
    m_listView->setUniformRowHeights(true);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A long path keeps both its start and its file name in view; the whole path is its tooltip.
    m_listView->setTextElideMode(Qt::ElideMiddle);
    m_listView->setSortingEnabled(true);
    m_listView->header()->setSortIndicatorShown(false);
    m_model = new PreviewModel(this);
    m_listView->setModel(m_model);
    m_listView->header()->setStretchLastSection(false);
    m_listView->header()->setSectionResizeMode(PreviewModel::PathColumn, QHeaderView::Stretch);
    m_listView->header()->setSectionResizeMode(PreviewModel::SizeColumn, QHeaderView::ResizeToContents);
    // Sorting starts once the user asks for it: until then the order of the walk.
    m_listView->header()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(m_listView->header(), &QHeaderView::sortIndicatorChanged, this,
            [this] { m_listView->header()->setSortIndicatorShown(true); });
    layout->addWidget(m_listView);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("previewSummary"));
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_summary);

    // Typing filters after a moment's pause, not at every key of a long list.
    auto* filterDelay = new QTimer(this);
    filterDelay->setSingleShot(true);
    filterDelay->setInterval(150);
    connect(m_filter, &QLineEdit::textChanged, filterDelay, qOverload<>(&QTimer::start));
    connect(filterDelay, &QTimer::timeout, this, [this] {
        m_model->setFilter(m_filter->text());
        m_listView->expandAll();
    });

    m_menu = new QMenu(this);
    m_copyAction = m_menu->addAction(
        QIcon::fromTheme(QStringLiteral("edit-copy"), QIcon(QStringLiteral(":/icons/edit-copy.svg"))),
        QStringLiteral("Copy"));
    m_copyAction->setShortcut(QKeySequence::Copy);
    m_listView->installEventFilter(this);
    connect(m_copyAction, &QAction::triggered, this, &PreviewWindow::copySelection);
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_menu->popup(m_listView->viewport()->mapToGlobal(pos)); });
    resize(635, 299);
    centreOnScreen(this, parent ? parent->screen() : nullptr);
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::retranslate() {
    setWindowTitle(translate("List"));
    m_listView->setAccessibleName(translate("List"));
    m_filter->setPlaceholderText(translate("Filter"));
    m_filter->setAccessibleName(translate("Filter"));
    m_copyAction->setText(translate("Copy"));
}

void PreviewWindow::setListing(PreviewListing listing) {
    m_summary->setText(dryRunText(listing.total, listing.mode, true));
    m_model->setListing(std::move(listing));
    m_listView->expandAll();
}

QString PreviewWindow::summary() const {
    return m_summary->text();
}

QStringList PreviewWindow::lines() const {
    return m_model->listing().paths.toStringList();
}

QStringList PreviewWindow::targetLines() const {
    QStringList out;
    for (int row = 0; row < m_model->rowCount(); ++row)
        out << m_model->text(m_model->index(row, 0));
    return out;
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_listView ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The list view would copy only its current line on Ctrl+C; the whole selection goes, as the
    // menu's Copy does. A list is looked at and put away: Escape and Ctrl+W close it, as they close a
    // dialog or a tab, before the main window's Ctrl+W (Exit) can take the key.
    const bool copy = key->matches(QKeySequence::Copy);
    const bool close = key->matches(QKeySequence::Close) || key->matches(QKeySequence::Cancel);
    if (!copy && !close)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        if (copy)
            copySelection();
        else
            QWidget::close();
    }
    event->accept();
    return true;
}

void PreviewWindow::copySelection() {
    // In the order shown: target rows with their entries below them.
    QModelIndexList selected = m_listView->selectionModel()->selectedRows();
    const auto key = [](const QModelIndex& i) {
        return i.parent().isValid() ? std::pair(i.parent().row(), i.row()) : std::pair(i.row(), -1);
    };
    std::sort(selected.begin(), selected.end(),
              [&](const QModelIndex& a, const QModelIndex& b) { return key(a) < key(b); });
    QString text;
    for (const QModelIndex& i : selected)
        text += m_model->text(i) + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
}

} // namespace sweepfold
