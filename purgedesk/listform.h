#pragma once
// The List window (TFormList): the lines of one preview, in the order they were found.

#include "linestore.h"

#include <QStringList>
#include <QWidget>

class QListView;
class QMenu;
class QAction;

namespace sweepfold {

class TFormList : public QWidget {
    Q_OBJECT
  public:
    explicit TFormList(QWidget* parent = nullptr);

    void FormCreate();
    void setLines(LineStore lines);
    QStringList lines() const;
    QListView* listBox() const { return ListBox1; }
    void Copy1Click();

  private:
    QListView* ListBox1 = nullptr;
    class LineModel* m_model = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Copy1 = nullptr;
};

} // namespace sweepfold
