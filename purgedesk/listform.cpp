/*
 * Shows a list of text lines in a window of its own and copies the selected ones to the clipboard.
 * setLines moves a LineStore into LineModel, which the list view asks for single rows as it draws
 * them, so the text is not converted as a whole. Copy1Click and lines read from that same store.
 * FormCreate sets the translated captions and has to be called separately, as the constructor does
 * not do it.
 */
#include "listform.h"
#include "translator.h"

#include <QAbstractListModel>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QMenu>
#include <QVBoxLayout>

namespace sweepfold {

// The lines of a preview for the list view, each made a QString only when it is asked for.
class LineModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;
    void setLines(LineStore lines) {
        // The store is swapped between the two reset calls so that the view drops its old row
        // count, indexes and selection along with the old lines.
        beginResetModel();
        m_lines = std::move(lines);
        endResetModel();
    }
    const LineStore& lines() const { return m_lines; }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: a valid parent is a line, and lines have no children.
        return parent.isValid() ? 0 : int(m_lines.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The tooltip carries the same text as the row, so a line wider than the window can still
        // be read.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        return m_lines.at(index.row());
    }

  private:
    LineStore m_lines;
};

TFormList::TFormList(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FormList"));
    // Closing the window deletes it, so a pointer kept elsewhere must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    ListBox1 = new QListView(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    // A model with uniform rows keeps a million lines as quick to show and scroll as a hundred.
    ListBox1->setUniformItemSizes(true);
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_model = new LineModel(this);
    ListBox1->setModel(m_model);
    layout->addWidget(ListBox1);

    PopupMenu1 = new QMenu(this);
    Copy1 = PopupMenu1->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), QStringLiteral("Copy"));
    connect(Copy1, &QAction::triggered, this, &TFormList::Copy1Click);
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the position relative to its viewport, hence the mapping from there.
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(pos)); });
    resize(635, 299);
}

void TFormList::FormCreate() {
    setWindowTitle(Translate("List"));
    Copy1->setText(Translate("Copy"));
}

void TFormList::setLines(LineStore lines) {
    m_model->setLines(std::move(lines));
}

QStringList TFormList::lines() const {
    return m_model->lines().toStringList();
}

void TFormList::Copy1Click() {
    QModelIndexList selected = ListBox1->selectionModel()->selectedRows();
    // The selection need not come in row order: clicking row 5 and then row 2 still copies 2
    // before 5.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    // Each line ends in CR LF, the last one too; with nothing selected the clipboard is given an
    // empty text.
    for (const QModelIndex& i : selected)
        text += m_model->lines().at(i.row()) + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
}

} // namespace sweepfold
