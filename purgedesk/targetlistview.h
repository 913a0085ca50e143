#pragma once
// The list view of the main window: two columns, grid lines, whole rows, several at a time, no editing
// in cells; accepts files and folders dropped from a file manager.

#include <QTableView>
#include <QUrl>
#include <optional>

namespace sweepfold {

class TargetListView : public QTableView {
    Q_OBJECT
  public:
    explicit TargetListView(QWidget* parent = nullptr);
    void setModel(QAbstractItemModel* model) override;

  signals:
    // In drop order; names whose bytes are not valid UTF-8 come apart, as they show (never a target).
    void filesDropped(const QStringList& paths, const QStringList& undecodable);
    void deletePressed();
    void editRequested();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The local path of a file URL when its bytes are valid UTF-8; nullopt for a name no QString can hold
// exactly (it would come out with U+FFFD and name another file).
std::optional<QString> decodedLocalPath(const QUrl& url);

} // namespace sweepfold
