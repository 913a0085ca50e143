#pragma once
// File > Schedule This Operation File...: runs the current operation file every day, every week or at
// log-in, lists the schedules there are and removes one. Where no systemd user manager answers, it
// shows the crontab line that does the same, for every day or every week (cron knows no log-in).

#include "schedule.h"

#include <QDialog>

class QButtonGroup;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace sweepfold {

class ScheduleWindow : public QDialog {
    Q_OBJECT
  public:
    // file: the saved operation file; purgedesk: the program the schedule runs.
    ScheduleWindow(const QString& file, const QString& purgedesk, const SystemdUserManager& manager,
                   const QString& unitFolder, QWidget* parent = nullptr);
    // The mode the operation file was saved with: chosen at first, and named when another is chosen.
    void setFileMode(DeletionMode mode);
    QString modeNote() const;

    Schedule chosen() const;
    QString crontabText() const;
    QStringList scheduleTexts() const;
    QString message() const;
    QPushButton* scheduleButton() const { return m_scheduleButton; }
    QPushButton* removeButton() const { return m_removeButton; }
    QPushButton* copyButton() const { return m_copyButton; }
    QRadioButton* atLoginButton() const { return m_atLogin; }
    QListWidget* scheduleList() const { return m_list; }
    QRadioButton* weeklyButton() const { return m_weekly; }
    QRadioButton* permanentButton() const { return m_permanent; }
    QRadioButton* trashButton() const { return m_trash; }

    void addSchedule();
    void removeSelected();

  private:
    void refresh();
    void showCrontabLine();
    void showModeNote();

    QString m_file;
    QString m_purgedesk;
    const SystemdUserManager& m_manager;
    QString m_unitFolder;
    QRadioButton* m_daily = nullptr;
    QRadioButton* m_weekly = nullptr;
    QRadioButton* m_atLogin = nullptr;
    QRadioButton* m_trash = nullptr;
    QRadioButton* m_permanent = nullptr;
    QPushButton* m_scheduleButton = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_removeButton = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_modeNote = nullptr;
    DeletionMode m_fileMode = DeletionMode::Trash;
    QLabel* m_cronLabel = nullptr;
    QPlainTextEdit* m_cronLine = nullptr;
    QPushButton* m_copyButton = nullptr;
    QString m_problem; // why the file cannot be scheduled here; empty when it can
    QList<Schedule> m_schedules;
};

} // namespace sweepfold
