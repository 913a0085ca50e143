#pragma once
// The list view of the main window: two columns, grid lines, whole rows, several at a time, no editing
// in cells; accepts files and folders dropped from a file manager.

#include <QTableView>

namespace sweepfold {

class TargetListView : public QTableView {
    Q_OBJECT
  public:
    explicit TargetListView(QWidget* parent = nullptr);

  signals:
    void filesDropped(const QStringList& paths); // in drop order
    void deletePressed();
    void editRequested();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace sweepfold
