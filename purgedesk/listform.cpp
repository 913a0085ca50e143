#include "listform.h"
#include "translator.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QMenu>
#include <QStringListModel>
#include <QVBoxLayout>

namespace sweepfold {

TFormList::TFormList(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FormList"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    ListBox1 = new QListView(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    // A model with uniform rows keeps a million lines as quick to show and scroll as a hundred.
    ListBox1->setUniformItemSizes(true);
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_model = new QStringListModel(this);
    ListBox1->setModel(m_model);
    layout->addWidget(ListBox1);

    PopupMenu1 = new QMenu(this);
    Copy1 = PopupMenu1->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), QStringLiteral("Copy"));
    connect(Copy1, &QAction::triggered, this, &TFormList::Copy1Click);
    ListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBox1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(pos)); });
    resize(635, 299);
}

void TFormList::FormCreate() {
    setWindowTitle(Translate("List"));
    Copy1->setText(Translate("Copy"));
}

void TFormList::setLines(const QStringList& lines) { m_model->setStringList(lines); }

QStringList TFormList::lines() const { return m_model->stringList(); }

void TFormList::Copy1Click() {
    QModelIndexList selected = ListBox1->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    const QStringList& all = m_model->stringList();
    for (const QModelIndex& i : selected)
        text += all.at(i.row()) + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
}

} // namespace sweepfold
