#pragma once
// The List window (PreviewWindow): what a job would remove, target by target. Each target is a row of
// its own that says what the job would do with it (its subtotal, or why it would refuse or fail it);
// below it, every file and folder that would go, with the space each frees. The entries can be sorted
// by path or size and filtered by a piece of their path; the count and the space of them all are shown
// below the list.

#include "preview.h"

#include <QStringList>
#include <QWidget>
#include <atomic>
#include <thread>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeView;

namespace sweepfold {

class PreviewModel;

class PreviewWindow : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    ~PreviewWindow() override;

    void retranslate();
    void setListing(PreviewListing listing);
    // Every entry listed, in the order of the walk, target after target.
    QStringList lines() const;
    // Each target's own line, in list order.
    QStringList targetLines() const;
    // The entries shown below target (by its place in the list), in the order shown.
    QStringList shownEntries(int target) const;
    QTreeView* listBox() const { return m_listView; }
    QLineEdit* filterBox() const { return m_filter; }
    // How many files and folders go in all, and the space they free (once measured).
    QString summary() const;
    bool isMeasured() const;
    // The selected rows as shown, one line each.
    void copySelection();

  signals:
    // The sizes are known, and shown.
    void measured();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void stopMeasuring();
    QTreeView* m_listView = nullptr;
    QLineEdit* m_filter = nullptr;
    QLabel* m_summary = nullptr;
    PreviewModel* m_model = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_copyAction = nullptr;
    std::thread m_measurer;
    std::atomic<bool> m_stopMeasuring{false};
};

} // namespace sweepfold
