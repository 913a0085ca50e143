#include "previewwindow.h"
#include "accessiblewindow.h"
#include "messagedialog.h"
#include "translator.h"

#include <QAbstractTableModel>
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

// A preview as one list: a row per target, its entries in the rows below it (a flat list rather than a
// tree, which would have to lay out every entry to show them). Entries become text only when shown;
// sorting and filtering reorder indices, never the entries themselves.
class PreviewModel : public QAbstractTableModel {
  public:
    enum Column { PathColumn, SizeColumn, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;

    void setListing(PreviewListing listing) {
        beginResetModel();
        m_listing = std::move(listing);
        m_visible.assign(m_listing.groups.size(), {});
        rebuild();
        endResetModel();
    }
    const PreviewListing& listing() const { return m_listing; }

    void setSizes(PreviewSizes sizes) {
        applySizes(m_listing, std::move(sizes));
        if (m_sortColumn == SizeColumn) {
            sort(m_sortColumn, m_sortOrder);
        } else if (!m_rows.empty()) {
            emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
        }
    }

    void setFilter(const QString& text) {
        if (text == m_filter)
            return;
        beginResetModel();
        m_filter = text;
        rebuild();
        endResetModel();
    }

    // Whether the row is a target's own, and which target it belongs to.
    bool isTargetRow(int row) const { return m_rows[std::size_t(row)].entry < 0; }
    int targetOf(int row) const { return m_rows[std::size_t(row)].group; }
    // The row's text as shown, for copying.
    QString text(int row) const {
        const Row& r = m_rows[std::size_t(row)];
        return r.entry < 0 ? groupText(r.group) : m_listing.paths.at(r.entry);
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : ColumnCount;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const Row& r = m_rows[std::size_t(index.row())];
        const bool group = r.entry < 0;
        if (role == Qt::FontRole && group) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role == Qt::ForegroundRole && group) {
            const LogColor color = m_listing.groups[std::size_t(r.group)].line.color;
            // On the window's light background: the worker's colours, dark enough to read.
            if (color == LogColor::Red)
                return QColor(0xb0, 0x00, 0x20);
            if (color == LogColor::Yellow)
                return QColor(0x8a, 0x5a, 0x00);
            return {};
        }
        if (role == Qt::TextAlignmentRole && index.column() == SizeColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::ToolTipRole && group)
            return groupToolTip(r.group);
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
            return {};
        if (index.column() == SizeColumn) {
            // A target the job would not take at all has no size to show.
            if (group && m_listing.groups[std::size_t(r.group)].line.color != LogColor::Lime)
                return {};
            if (!m_listing.measured)
                return QStringLiteral("…");
            const quint64 bytes = group ? m_listing.groups[std::size_t(r.group)].space.freed()
                                        : m_listing.sizes[std::size_t(r.entry)];
            return QLocale().formattedDataSize(qint64(bytes));
        }
        if (group)
            return groupText(r.group);
        // Below its target's row, indented as a tree would.
        QString path = QStringLiteral("    ") + m_listing.paths.at(r.entry);
        if (m_listing.unreadable[std::size_t(r.entry)])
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
        beginResetModel();
        m_sortColumn = column;
        m_sortOrder = order;
        for (std::vector<qsizetype>& rows : m_visible)
            sortRows(rows);
        flatten();
        endResetModel();
    }

  private:
    struct Row {
        int group;
        qsizetype entry; // -1: the target's own row
    };
    // The target and how much of it goes (its space in the size column); the job's own line where
    // it would refuse or fail the target.
    QString groupText(int g) const {
        const PreviewGroup& group = m_listing.groups[std::size_t(g)];
        if (group.line.color != LogColor::Lime)
            return group.line.text;
        QString text = group.target.path;
        if (!group.target.mask.isEmpty())
            text += QStringLiteral("  ") + group.target.mask;
        if (m_listing.measured)
            text += QStringLiteral("  ") + withCounts(translate("(%1 files, %2 folders)")
                                                          .arg(QLocale().toString(group.space.files()),
                                                               QLocale().toString(group.space.folders())));
        return text;
    }
    QString groupToolTip(int g) const {
        const PreviewGroup& group = m_listing.groups[std::size_t(g)];
        if (group.line.color != LogColor::Lime || !m_listing.measured)
            return group.line.text;
        return dryRunText(group.space, m_listing.mode, false) + QStringLiteral(" - ") + group.target.path;
    }
    void sortRows(std::vector<qsizetype>& rows) const {
        if (m_sortColumn < 0 || (m_sortColumn == SizeColumn && !m_listing.measured))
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
        flatten();
    }
    void flatten() {
        m_rows.clear();
        std::size_t total = m_listing.groups.size();
        for (const auto& rows : m_visible)
            total += rows.size();
        m_rows.reserve(total);
        for (std::size_t g = 0; g < m_visible.size(); ++g) {
            m_rows.push_back({int(g), -1});
            for (const qsizetype entry : m_visible[g])
                m_rows.push_back({int(g), entry});
        }
    }

    PreviewListing m_listing;
    std::vector<std::vector<qsizetype>> m_visible; // per target: its entries shown, in display order
    std::vector<Row> m_rows;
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
    m_listView->setRootIsDecorated(false);
    m_listView->setItemsExpandable(false);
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
    // A long summary in a long language wraps rather than widening the window past the screen.
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    // Typing filters after a moment's pause, not at every key of a long list.
    auto* filterDelay = new QTimer(this);
    filterDelay->setSingleShot(true);
    filterDelay->setInterval(150);
    connect(m_filter, &QLineEdit::textChanged, filterDelay, qOverload<>(&QTimer::start));
    connect(filterDelay, &QTimer::timeout, this, [this] { m_model->setFilter(m_filter->text()); });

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

PreviewWindow::~PreviewWindow() {
    stopMeasuring();
}

void PreviewWindow::retranslate() {
    setWindowTitle(translate("List"));
    m_listView->setAccessibleName(translate("List"));
    m_filter->setPlaceholderText(translate("Filter"));
    m_filter->setAccessibleName(translate("Filter"));
    m_summary->setAccessibleName(translate("Summary"));
    m_copyAction->setText(translate("Copy"));
}

void PreviewWindow::setListing(PreviewListing listing) {
    stopMeasuring();
    m_summary->clear();
    const bool measured = listing.measured;
    if (measured)
        m_summary->setText(dryRunText(listing.total, listing.mode, true));
    m_model->setListing(std::move(listing));
    if (measured)
        return;
    // The sizes are looked up beside the window, which shows the paths at once.
    m_measurer = std::thread([this] {
        auto sizes = std::make_shared<PreviewSizes>();
        if (!measurePreview(m_model->listing(), *sizes, &m_stopMeasuring))
            return;
        QMetaObject::invokeMethod(this, [this, sizes] {
            m_model->setSizes(std::move(*sizes));
            m_summary->setText(dryRunText(m_model->listing().total, m_model->listing().mode, true));
            emit this->measured();
        });
    });
}

void PreviewWindow::stopMeasuring() {
    m_stopMeasuring = true;
    if (m_measurer.joinable())
        m_measurer.join();
    m_stopMeasuring = false;
}

bool PreviewWindow::isMeasured() const {
    return m_model->listing().measured;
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
        if (m_model->isTargetRow(row))
            out << m_model->text(row);
    return out;
}

QStringList PreviewWindow::shownEntries(int target) const {
    QStringList out;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (!m_model->isTargetRow(row) && m_model->targetOf(row) == target)
            out << m_model->text(row);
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
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& i : selected)
        text += m_model->text(i.row()) + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
}

} // namespace sweepfold
