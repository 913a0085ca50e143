#pragma once
// Running an operation file unattended at set times: a systemd user service and timer
// (~/.config/systemd/user/sweepfold-NAME.service and .timer) that run `purgedesk --no-window FILE`,
// enabled through the user's systemd manager over D-Bus; where no such manager answers (a container,
// a system without systemd), the equivalent crontab line.

#include "jobfile.h"
#include "jobhandover.h"

#include <QDBusConnection>
#include <QList>
#include <QString>

namespace sweepfold {

enum class ScheduleWhen { Daily, Weekly, AtLogin };

struct Schedule {
    QString file; // the operation file, an absolute path
    ScheduleWhen when = ScheduleWhen::Daily;
    DeletionMode mode = DeletionMode::Trash;
    friend bool operator==(const Schedule&, const Schedule&) = default;
};

// The folder of the user's systemd units: $XDG_CONFIG_HOME/systemd/user.
QString userUnitFolder();
// "sweepfold-<the file's name>-<a hash of its whole path, as bytes>", without ".service" or ".timer".
QString scheduleUnitName(const QString& file);

enum class ScheduleBy { Systemd, Cron };
// Why the operation file (or purgedesk's own path) cannot be scheduled, or an empty text when it can: a
// line break would end the unit's or the crontab's line there (and cron then ignores the whole
// crontab), a name that is not valid text has already lost its bytes and would name another file, and
// systemd refuses a program path with a quote, a backslash or a control character.
QString scheduleProblem(const QString& file, const QString& purgedesk, ScheduleBy by);

QString serviceUnitText(const Schedule& schedule, const QString& purgedesk);
QString timerUnitText(const Schedule& schedule);
// The crontab line that runs the same; empty when cron cannot (cron knows no log-in: @reboot runs at
// boot, before anybody logs in) or a path cannot stand in a crontab (scheduleProblem).
QString crontabLine(const Schedule& schedule, const QString& purgedesk);

// Writes the service and the timer into folder (each replaced whole); an error text, empty on success.
QString writeScheduleUnits(const Schedule& schedule, const QString& purgedesk, const QString& folder);
// The schedules whose units are in folder, read back from them.
QList<Schedule> readSchedules(const QString& folder);
QString removeScheduleUnits(const QString& file, const QString& folder);

// The user's systemd manager (org.freedesktop.systemd1 on the session bus).
class SystemdUserManager {
  public:
    explicit SystemdUserManager(const QDBusConnection& bus = QDBusConnection::sessionBus());
    // Whether a manager answers at all.
    bool isAvailable() const;
    // Reloads the units and enables and starts the timer; an error text, empty on success.
    QString enableTimer(const QString& unitName) const;
    // Stops and disables the timer and reloads the units; an error text, empty on success.
    QString disableTimer(const QString& unitName) const;

  private:
    QDBusConnection m_bus;
};

} // namespace sweepfold
