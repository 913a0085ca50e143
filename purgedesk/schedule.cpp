/*
 * Turns a Schedule into systemd unit text or a crontab line, keeps the unit files in a folder, and
 * has the user's systemd manager act on them. The unit files are the record: serviceUnitText puts
 * the path and the time into comment lines, and readSchedules gets them back from there. A unit's
 * name is worked out from the file's path alone, so writing, enabling and removing meet at the
 * same files. The units must be written before enableTimer is called, and disableTimer belongs
 * before removeScheduleUnits. Errors travel as texts, empty on success.
 */
#include "schedule.h"
#include "atomicfile.h"
#include "textfile.h"
#include "translator.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace sweepfold {

namespace {

constexpr char kService[] = "org.freedesktop.systemd1";
constexpr char kPath[] = "/org/freedesktop/systemd1";
constexpr char kManager[] = "org.freedesktop.systemd1.Manager";

// A word of a unit file's command line: in double quotes, with what systemd would otherwise take for
// a specifier ("%") doubled, and in an argument (not the program, which systemd takes as it stands)
// what it would take for a variable ("$").
QString unitWord(const QString& text, bool argument = true) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // A backslash goes before a backslash or a double quote, while % and $ are escaped by a
        // second copy of themselves. The argument a$b%c comes out as "a$$b%%c", the same text as
        // the program as "a$b%%c".
        if (c == u'\\' || c == u'"')
            out += u'\\';
        else if (c == u'%' || (c == u'$' && argument))
            out += c;
        out += c;
    }
    return out + u'"';
}

// Free text of a unit file (a description), where only "%" means more than itself.
QString unitText(QString text) {
    return text.replace(u'%', QLatin1String("%%"));
}

// A word of a crontab line's command: in single quotes for the shell, and every "%" (which cron turns
// into a line break unless a backslash comes right before it) outside them, as \%, so that the
// backslash cron needs is never one that belongs to the name.
QString shellWord(const QString& text) {
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        // For either character the quote is closed, the character is given outside it and the
        // quote is opened again: it's becomes 'it'\''s', and 50%off becomes '50'\%'off'.
        if (c == u'\'')
            out += QLatin1String("'\\''");
        else if (c == u'%')
            out += QLatin1String("'\\%'");
        else
            out += c;
    }
    return out + u'\'';
}

// These words are stored in the service unit and matched again by readSchedules, so the two must
// change together. They are not translated, which keeps the units readable after a change of
// language.
QString whenWord(ScheduleWhen when) {
    switch (when) {
    case ScheduleWhen::Daily:
        return QStringLiteral("daily");
    case ScheduleWhen::Weekly:
        return QStringLiteral("weekly");
    case ScheduleWhen::AtLogin:
        break;
    }
    return QStringLiteral("login");
}

// The words shared by the unit and the crontab line. They hold nothing that needs quoting, so both
// callers add them bare. The "--" ends the options and also keeps a blank after the mode word:
// readSchedules looks for " --permanent " with a blank on both sides.
QStringList commandWords(const Schedule& schedule) {
    return {QStringLiteral("--no-window"),
            schedule.mode == DeletionMode::Permanent ? QStringLiteral("--permanent")
                                                     : QStringLiteral("--trash"),
            QStringLiteral("--")};
}

} // namespace

QString userUnitFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/systemd/user");
}

QString scheduleUnitName(const QString& file) {
    QString name;
    // Only ASCII letters, digits, "_" and "-" are kept of the first 40 characters, so "old
    // logs.v2.job" gives "old-logs-v2". Different names can end up alike here; the hash of the
    // whole path is what tells them apart.
    for (const QChar c : QFileInfo(file).completeBaseName().left(40))
        name += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'_' || c == u'-' ? c : u'-';
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(file), QCryptographicHash::Sha256).toHex().left(8);
    return QStringLiteral("sweepfold-%1-%2").arg(name, QString::fromLatin1(hash));
}

QString scheduleProblem(const QString& file, const QString& purgedesk, ScheduleBy by) {
    for (const QString& path : {file, purgedesk}) {
        if (path.contains(u'\n') || path.contains(u'\r'))
            return translate("A path with a line break cannot be scheduled:") + u' ' + escapedText(path);
        // The replacement character stands for bytes that are not text: the file's real name is lost.
        if (path.contains(QChar::ReplacementCharacter) || QFile::decodeName(QFile::encodeName(path)) != path)
            return translate("A file whose name is not valid text cannot be scheduled; rename it:") + u' ' +
                   escapedText(path);
    }
    // Only the program's path is held to this. The operation file is an argument, where unitWord
    // escapes quotes and backslashes.
    if (by == ScheduleBy::Systemd)
        for (const QChar c : purgedesk)
            if (c == u'\\' || c == u'"' || c == u'\'' || c.category() == QChar::Other_Control)
                return translate(
                           "systemd takes no program whose path holds a quote, a backslash or a control "
                           "character:") +
                       u' ' + escapedText(purgedesk);
    return {};
}

QString serviceUnitText(const Schedule& schedule, const QString& purgedesk) {
    QString exec = unitWord(purgedesk, false);
    for (const QString& word : commandWords(schedule))
        exec += u' ' + word;
    exec += u' ' + unitWord(schedule.file);
    // The path is stored percent-encoded with its slashes kept, so "/a b" is written as "/a%20b"
    // and stays on one line. All four values go into a single arg() call, which fills the places
    // at once: a later call would search the inserted text too, and could take a "%20" in it for a
    // place of its own.
    return QStringLiteral("# Written by Sweepfold: runs an operation file without a window.\n"
                          "# sweepfold-file=%1\n"
                          "# sweepfold-when=%2\n"
                          "[Unit]\n"
                          "Description=Sweepfold: run %3\n"
                          "\n"
                          "[Service]\n"
                          "Type=oneshot\n"
                          "ExecStart=%4\n")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(schedule.file, "/")), whenWord(schedule.when),
             unitText(QFileInfo(schedule.file).fileName()), exec);
}

QString timerUnitText(const Schedule& schedule) {
    QString when;
    switch (schedule.when) {
    case ScheduleWhen::Daily:
        // Persistent makes systemd catch up on a run that was missed while the timer was inactive,
        // for example because the computer was off.
        when = QStringLiteral("OnCalendar=daily\nPersistent=true\n");
        break;
    case ScheduleWhen::Weekly:
        when = QStringLiteral("OnCalendar=weekly\nPersistent=true\n");
        break;
    case ScheduleWhen::AtLogin:
        // The user's manager starts at log-in; a minute later the desktop has settled.
        when = QStringLiteral("OnStartupSec=1min\n");
        break;
    }
    // No Unit= line names the service: systemd then starts the one with the timer's own base name,
    // so the two files must keep the same name up to the suffix.
    return QStringLiteral("[Unit]\n"
                          "Description=Sweepfold: when to run %1\n"
                          "\n"
                          "[Timer]\n"
                          "%2"
                          "\n"
                          "[Install]\n"
                          "WantedBy=timers.target\n")
        .arg(unitText(QFileInfo(schedule.file).fileName()), when);
}

QString crontabLine(const Schedule& schedule, const QString& purgedesk) {
    if (schedule.when == ScheduleWhen::AtLogin ||
        !scheduleProblem(schedule.file, purgedesk, ScheduleBy::Cron).isEmpty())
        return {};
    QString line =
        schedule.when == ScheduleWhen::Daily ? QStringLiteral("@daily") : QStringLiteral("@weekly");
    line += u' ' + shellWord(purgedesk);
    for (const QString& word : commandWords(schedule))
        line += u' ' + word;
    return line + u' ' + shellWord(schedule.file);
}

QString writeScheduleUnits(const Schedule& schedule, const QString& purgedesk, const QString& folder) {
    if (const QString problem = scheduleProblem(schedule.file, purgedesk, ScheduleBy::Systemd);
        !problem.isEmpty())
        return problem;
    if (!QDir().mkpath(folder))
        return QStringLiteral("Unable to write to %1").arg(folder);
    // The name depends on the file alone, not on the time or the mode, so scheduling a file again
    // replaces its earlier units instead of adding a second pair.
    const QString base = folder + u'/' + scheduleUnitName(schedule.file);
    // The service goes first, so that the timer is not written without the service it starts.
    if (QString error =
            replaceFile(base + QStringLiteral(".service"), serviceUnitText(schedule, purgedesk).toUtf8());
        !error.isEmpty())
        return base + QStringLiteral(".service: ") + error;
    if (QString error = replaceFile(base + QStringLiteral(".timer"), timerUnitText(schedule).toUtf8());
        !error.isEmpty())
        return base + QStringLiteral(".timer: ") + error;
    return {};
}

// A folder that does not exist gives an empty list, and a unit that cannot be opened is passed
// over. The order is that of the unit names.
QList<Schedule> readSchedules(const QString& folder) {
    QList<Schedule> schedules;
    for (const QString& name :
         QDir(folder).entryList({QStringLiteral("sweepfold-*.service")}, QDir::Files, QDir::Name)) {
        QFile unit(folder + u'/' + name);
        if (!unit.open(QIODevice::ReadOnly))
            continue;
        Schedule s;
        // Both markers are 17 characters long, hence mid(17). Without a time line the default,
        // Daily, stays; a word other than daily or weekly is read as log-in.
        for (const QByteArray& line : unit.readAll().split('\n')) {
            if (line.startsWith("# sweepfold-file="))
                s.file = QUrl::fromPercentEncoding(line.mid(17));
            else if (line.startsWith("# sweepfold-when="))
                s.when = line.mid(17) == "daily"    ? ScheduleWhen::Daily
                         : line.mid(17) == "weekly" ? ScheduleWhen::Weekly
                                                    : ScheduleWhen::AtLogin;
            else if (line.startsWith("ExecStart=") && line.contains(" --permanent "))
                s.mode = DeletionMode::Permanent;
        }
        // A unit without the file line matches the name pattern but does not say what it runs, so
        // it is left out.
        if (!s.file.isEmpty())
            schedules.append(s);
    }
    return schedules;
}

// The timer goes first: if it cannot be removed, the service is still there, and as readSchedules
// looks for services, the schedule stays listed and can be removed again. A unit that is already
// gone is no error.
QString removeScheduleUnits(const QString& file, const QString& folder) {
    const QString base = folder + u'/' + scheduleUnitName(file);
    for (const QString& suffix : {QStringLiteral(".timer"), QStringLiteral(".service")})
        if (QFile::exists(base + suffix) && !QFile::remove(base + suffix))
            return QStringLiteral("Unable to remove %1").arg(base + suffix);
    return {};
}

SystemdUserManager::SystemdUserManager(const QDBusConnection& bus) : m_bus(bus) {}

// The bus is checked before its interface is used, because a session without a bus has none to
// ask. A failed query gives a default value of false, so it counts as no manager.
bool SystemdUserManager::isAvailable() const {
    return m_bus.isConnected() && m_bus.interface() &&
           m_bus.interface()->isServiceRegistered(QLatin1String(kService)).value();
}

namespace {

QString call(const QDBusConnection& bus, const QString& method, const QVariantList& arguments) {
    QDBusInterface manager(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kManager), bus);
    // The call blocks the calling thread, so the wait for a reply is limited to 10000 ms.
    manager.setTimeout(10000);
    const QDBusMessage reply = manager.callWithArgumentList(QDBus::Block, method, arguments);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return {};
}

} // namespace

// The order matters, and the first error ends it: Reload lets the manager see the units just
// written, EnableUnitFiles links the timer for later sessions, and StartUnit sets it going in this
// one. The false asks for a lasting link instead of one that is gone after a restart; the true
// lets it replace a link already there.
QString SystemdUserManager::enableTimer(const QString& unitName) const {
    const QString timer = unitName + QStringLiteral(".timer");
    for (const auto& [method, arguments] :
         {std::pair<QString, QVariantList>{QStringLiteral("Reload"), {}},
          {QStringLiteral("EnableUnitFiles"), {QStringList{timer}, false, true}},
          {QStringLiteral("StartUnit"), {timer, QStringLiteral("replace")}}})
        if (QString error = call(m_bus, method, arguments); !error.isEmpty())
            return error;
    return {};
}

QString SystemdUserManager::disableTimer(const QString& unitName) const {
    const QString timer = unitName + QStringLiteral(".timer");
    // Every step is tried: a timer that is not running, or was never enabled, still goes.
    QString first;
    // The first error is kept while the later steps still run, so the text returned tells of the
    // earliest failure.
    for (const auto& [method, arguments] :
         {std::pair<QString, QVariantList>{QStringLiteral("StopUnit"), {timer, QStringLiteral("replace")}},
          {QStringLiteral("DisableUnitFiles"), {QStringList{timer}, false}},
          {QStringLiteral("Reload"), {}}})
        if (QString error = call(m_bus, method, arguments); first.isEmpty())
            first = error;
    return first;
}

} // namespace sweepfold
