#pragma once
// The List window (PreviewWindow): the lines of one preview, in the order they were found.

#include "linestore.h"

#include <QStringList>
#include <QWidget>
#include <atomic>
#include <memory>

class QLabel;
class QThread;
class QTreeView;
class QMenu;
class QAction;

namespace sweepfold {

class PreviewWindow : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    void retranslate();
    void setLines(LineStore lines);
    QStringList lines() const;
    QTreeView* listBox() const { return m_listView; }
    // How many files and folders are listed and the total size of the files, once counted (the
    // sizes are looked up on a thread of their own after the lines are shown).
    QString summary() const;
    void copySelection();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void countLines();
    QTreeView* m_listView = nullptr;
    QLabel* m_summary = nullptr;
    std::unique_ptr<QThread> m_counter;
    std::atomic<bool> m_stopCounting{false};
    class LineModel* m_model = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_copyAction = nullptr;
};

} // namespace sweepfold
