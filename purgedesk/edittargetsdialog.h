#pragma once
// The edit window (EditTargetsDialog): the path and mask of one target, or one mask for several.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace sweepfold {

class TargetListModel;

class EditTargetsDialog : public QDialog {
    Q_OBJECT
  public:
    // rows: the selected rows of the main window's list, in list order (at least one).
    EditTargetsDialog(TargetListModel& model, QList<int> rows, QWidget* parent = nullptr);

    void loadSelection();
    void save();   // Save
    void cancel(); // Cancel

    QLineEdit* pathField() const { return m_pathEdit; }
    QLineEdit* maskField() const { return m_maskEdit; }
    QWidget* hintPanel() const { return m_hintPanel; }
    QPushButton* saveButton() const { return m_saveButton; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    TargetListModel& m_model;
    QList<int> m_rows;
    qint64 m_selectedCount = 0;

    QLabel* m_pathLabel = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QLabel* m_maskLabel = nullptr;
    QLineEdit* m_maskEdit = nullptr;
    QWidget* m_hintPanel = nullptr;
    QLabel* m_hintTitle = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace sweepfold
