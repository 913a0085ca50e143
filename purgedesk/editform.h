#pragma once
// The edit window (TEditWindow): the path and mask of one target, or one mask for several.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace sweepfold {

class TargetListModel;

class TEditWindow : public QDialog {
    Q_OBJECT
  public:
    // rows: the selected rows of the main window's list, in list order (at least one).
    TEditWindow(TargetListModel& model, QList<int> rows, QWidget* parent = nullptr);

    void FormCreate();
    void BitBtn1Click(); // Save
    void BitBtn2Click(); // Cancel

    QLineEdit* pathField() const { return Edit1; }
    QLineEdit* maskField() const { return Edit2; }
    QWidget* hintPanel() const { return PanelHint; }
    QPushButton* saveButton() const { return BitBtn1; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    TargetListModel& m_model;
    QList<int> m_rows;
    qint64 SelectedCount = 0;

    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QWidget* PanelHint = nullptr;
    QLabel* m_hintTitle = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
};

} // namespace sweepfold
