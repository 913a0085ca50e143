#include "previewwindow.h"
#include "accessiblewindow.h"
#include "messagedialog.h"
#include "translator.h"

#include <QAbstractListModel>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace sweepfold {

// The lines of a preview for the list view, each made a QString only when it is asked for.
class LineModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;
    void setLines(LineStore lines) {
        beginResetModel();
        m_lines = std::move(lines);
        endResetModel();
    }
    const LineStore& lines() const { return m_lines; }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_lines.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        return m_lines.at(index.row());
    }

  private:
    LineStore m_lines;
};

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("previewWindow"));
    platform::announceAsWindow(this);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    m_listView = new QTreeView(this);
    m_listView->setObjectName(QStringLiteral("previewList"));
    // Rows of one height are laid out only where they are seen: a million lines are as quick to show
    // and scroll as a hundred.
    m_listView->setUniformRowHeights(true);
    m_listView->setRootIsDecorated(false);
    m_listView->setItemsExpandable(false);
    m_listView->setHeaderHidden(true);
    m_listView->header()->setStretchLastSection(false);
    m_listView->header()->setSectionResizeMode(QHeaderView::Stretch);
    // A long path keeps both its start and its file name in view; the whole path is its tooltip.
    m_listView->setTextElideMode(Qt::ElideMiddle);
    m_listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_model = new LineModel(this);
    m_listView->setModel(m_model);
    layout->addWidget(m_listView);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("previewSummary"));
    layout->addWidget(m_summary);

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

void PreviewWindow::retranslate() {
    setWindowTitle(translate("List"));
    m_listView->setAccessibleName(translate("List"));
    m_copyAction->setText(translate("Copy"));
}

PreviewWindow::~PreviewWindow() {
    m_stopCounting = true;
    if (m_counter)
        m_counter->wait();
}

void PreviewWindow::setLines(LineStore lines) {
    if (m_counter) {
        m_stopCounting = true;
        m_counter->wait();
        m_stopCounting = false;
    }
    m_summary->clear();
    m_model->setLines(std::move(lines));
    countLines();
}

void PreviewWindow::countLines() {
    m_counter.reset(QThread::create([this] {
        quint64 files = 0, folders = 0, bytes = 0;
        const LineStore& lines = m_model->lines();
        struct stat st {};
        std::string path;
        for (qsizetype i = 0; i < lines.size() && !m_stopCounting; ++i) {
            path.assign(lines.bytesAt(i));
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                ++folders;
            } else {
                ++files;
                bytes += quint64(st.st_size);
            }
        }
        if (m_stopCounting)
            return;
        // Shown, and worded, on the window's thread.
        QMetaObject::invokeMethod(m_summary, [label = m_summary, files, folders, bytes] {
            const QLocale locale;
            label->setText(translate("Files: %1, folders: %2, total size: %3")
                               .arg(locale.toString(files), locale.toString(folders),
                                    locale.formattedDataSize(qint64(bytes))));
        });
    }));
    m_counter->start(QThread::LowPriority);
}

QString PreviewWindow::summary() const {
    return m_summary->text();
}

QStringList PreviewWindow::lines() const {
    return m_model->lines().toStringList();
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
    QModelIndexList selected = m_listView->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& i : selected)
        text += m_model->lines().at(i.row()) + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
}

} // namespace sweepfold
