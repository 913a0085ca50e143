#pragma once
// The List window (PreviewWindow): the lines of one preview, in the order they were found.

#include "linestore.h"

#include <QStringList>
#include <QWidget>

class QTreeView;
class QMenu;
class QAction;

namespace sweepfold {

class PreviewWindow : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewWindow(QWidget* parent = nullptr);

    void retranslate();
    void setLines(LineStore lines);
    QStringList lines() const;
    QTreeView* listBox() const { return m_listView; }
    void copySelection();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QTreeView* m_listView = nullptr;
    class LineModel* m_model = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_copyAction = nullptr;
};

} // namespace sweepfold
