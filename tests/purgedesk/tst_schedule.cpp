// Scheduling an operation file: the systemd user units, enabling them through a stand-in of systemd's
// user manager on the suite's own session bus, and the crontab line where no manager answers.
#include "accessibility.h"
#include "appfixture.h"
#include "schedule.h"
#include "schedulewindow.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>

using namespace sweepfold;
using testsupport::App;
using testsupport::readFile;
using testsupport::writeFile;

// What systemd's user manager is asked, recorded.
class StandInManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")
  public:
    QStringList calls;

  public slots:
    void Reload() { calls << "Reload"; }
    bool EnableUnitFiles(const QStringList& files, bool runtime, bool force) {
        calls << QStringLiteral("EnableUnitFiles %1 %2 %3")
                     .arg(files.join(','), runtime ? "runtime" : "persistent", force ? "force" : "keep");
        return true;
    }
    bool DisableUnitFiles(const QStringList& files, bool runtime) {
        calls << QStringLiteral("DisableUnitFiles %1 %2")
                     .arg(files.join(','), runtime ? "runtime" : "persistent");
        return true;
    }
    QDBusObjectPath StartUnit(const QString& name, const QString& mode) {
        calls << "StartUnit " + name + ' ' + mode;
        return QDBusObjectPath("/org/freedesktop/systemd1/job/1");
    }
    QDBusObjectPath StopUnit(const QString& name, const QString& mode) {
        calls << "StopUnit " + name + ' ' + mode;
        return QDBusObjectPath("/org/freedesktop/systemd1/job/2");
    }
};

class TstSchedule : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

    // An operation file and a program at paths with blanks, quotes and signs that unit files and
    // crontabs would otherwise take for something else.
    struct Files {
        QTemporaryDir dir;
        QString file() const { return dir.filePath("weekly clean-up 100% $HOME's.swpf"); }
        QString program() const { return dir.filePath("my programs/purgedesk"); }
        QString units() const { return dir.filePath("units"); }
    };
    static void prepare(Files& f) {
        writeFile(f.file(), "[SETTINGS]\r\n[TARGET]\r\n/tmp/nothing\r\n");
        QDir().mkpath(f.dir.filePath("my programs"));
        writeFile(f.program(), "#!/bin/sh\n");
        QFile::setPermissions(f.program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

  private slots:
    void initTestCase() { testsupport::useTemporaryHome(m_home); }

    void unitsAreValidAndReadBack_data() {
        QTest::addColumn<int>("when");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("timerLine");
        QTest::newRow("daily, trash")
            << int(ScheduleWhen::Daily) << int(DeletionMode::Trash) << "OnCalendar=daily";
        QTest::newRow("weekly, permanent")
            << int(ScheduleWhen::Weekly) << int(DeletionMode::Permanent) << "OnCalendar=weekly";
        QTest::newRow("at log-in") << int(ScheduleWhen::AtLogin) << int(DeletionMode::Trash)
                                   << "OnStartupSec=1min";
    }
    void unitsAreValidAndReadBack() {
        QFETCH(int, when);
        QFETCH(int, mode);
        QFETCH(QString, timerLine);
        Files f;
        prepare(f);
        const Schedule s{f.file(), ScheduleWhen(when), DeletionMode(mode)};
        QCOMPARE(writeScheduleUnits(s, f.program(), f.units()), QString());
        const QString base = f.units() + '/' + scheduleUnitName(f.file());
        QVERIFY(QFileInfo(base).fileName().startsWith("sweepfold-weekly-clean-up-100---HOME-s-"));
        QVERIFY(readFile(base + ".timer").contains(timerLine.toUtf8() + '\n'));
        // The command line exactly as systemd takes it apart again.
        const QByteArray service = readFile(base + ".service");
        QVERIFY2(service.contains(
                     "ExecStart=\"" + QFile::encodeName(f.program()) + "\" --no-window " +
                     (mode == int(DeletionMode::Permanent) ? "--permanent" : "--trash") + " -- \"" +
                     QFile::encodeName(f.dir.filePath("weekly clean-up 100%% $$HOME's.swpf")) + "\"\n"),
                 service.constData());
        QCOMPARE(readSchedules(f.units()), QList<Schedule>{s});
        if (QStandardPaths::findExecutable("systemd-analyze").isEmpty())
            QSKIP("systemd-analyze (Debian: systemd) is not installed");
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start("systemd-analyze", {"verify", "--man=no", base + ".service", base + ".timer"});
        QVERIFY(verify.waitForFinished(60000));
        const QByteArray out = verify.readAll();
        QVERIFY2(verify.exitCode() == 0, out.constData());
    }

    void crontabLineQuotesItsWords() {
        const Schedule s{"/home/u/it's 100%.swpf", ScheduleWhen::Weekly, DeletionMode::Permanent};
        QCOMPARE(crontabLine(s, "/opt/sweep fold/purgedesk"),
                 QStringLiteral("@weekly '/opt/sweep fold/purgedesk' --no-window --permanent -- "
                                "'/home/u/it'\\''s 100\\%.swpf'"));
        QCOMPARE(crontabLine({"/a.swpf", ScheduleWhen::AtLogin, DeletionMode::Trash}, "/p"),
                 QStringLiteral("@reboot '/p' --no-window --trash -- '/a.swpf'"));
    }

    // With a user manager: the units are written, then reloaded, enabled and started over D-Bus; the
    // window lists the schedule and removes it again.
    void scheduleThroughTheUserManager() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (the test command runs the suites under dbus-run-session)");
        StandInManager standIn;
        QVERIFY(bus.registerObject("/org/freedesktop/systemd1", &standIn, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService("org.freedesktop.systemd1"));
        Files f;
        prepare(f);
        const SystemdUserManager manager(bus);
        QVERIFY(manager.isAvailable());
        ScheduleWindow window(f.file(), f.program(), manager, f.units());
        QVERIFY(window.scheduleButton()->isVisibleTo(&window));
        QCOMPARE(window.scheduleTexts(), QStringList{});
        window.weeklyButton()->setChecked(true);
        window.permanentButton()->setChecked(true);
        window.scheduleButton()->click();
        const QString timer = scheduleUnitName(f.file()) + ".timer";
        QCOMPARE(standIn.calls, (QStringList{"Reload", "EnableUnitFiles " + timer + " persistent force",
                                             "StartUnit " + timer + " replace"}));
        QCOMPARE(window.message(), QStringLiteral("The file is scheduled."));
        QCOMPARE(window.scheduleTexts(), QStringList{"Every week - Permanently Delete - " + f.file()});

        standIn.calls.clear();
        window.scheduleList()->setCurrentRow(0);
        window.removeButton()->click();
        QCOMPARE(standIn.calls, (QStringList{"StopUnit " + timer + " replace",
                                             "DisableUnitFiles " + timer + " persistent", "Reload"}));
        QCOMPARE(window.scheduleTexts(), QStringList{});
        QCOMPARE(QDir(f.units()).entryList(QDir::Files), QStringList{});
        bus.unregisterService("org.freedesktop.systemd1");
        bus.unregisterObject("/org/freedesktop/systemd1");
    }

    // Without one: nothing is written, and the crontab line to copy is shown instead.
    void withoutAUserManagerTheCrontabLine() {
        Files f;
        prepare(f);
        const SystemdUserManager nobody(QDBusConnection(QStringLiteral("no bus")));
        QVERIFY(!nobody.isAvailable());
        ScheduleWindow window(f.file(), f.program(), nobody, f.units());
        QVERIFY(!window.scheduleButton()->isVisibleTo(&window));
        const QStringList unnamed = testsupport::unnamedControls(&window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        auto* line = window.findChild<QLineEdit*>("crontabLine");
        QVERIFY(line->isVisibleTo(&window));
        QCOMPARE(line->text(),
                 crontabLine({f.file(), ScheduleWhen::Daily, DeletionMode::Trash}, f.program()));
        window.weeklyButton()->setChecked(true);
        QVERIFY(line->text().startsWith("@weekly "));
        QVERIFY(!QFileInfo::exists(f.units()));
    }

    // The menu command waits for a saved operation file.
    void menuCommandWaitsForASavedFile() {
        App app;
        app.start("[Settings]\nRemember=0\n");
        QAction* schedule = app.form->findChild<QAction*>("Schedule This Operation File...");
        QVERIFY(schedule);
        QVERIFY(!schedule->isEnabled());
        const QString file = app.program.filePath("job.swpf");
        QVERIFY(app.form->saveOperationFile(file));
        QVERIFY(!schedule->isEnabled()); // saved elsewhere is not yet the current file
        QVERIFY(app.form->loadOperationFile(file));
        QVERIFY(schedule->isEnabled());
    }
};

QTEST_MAIN(TstSchedule)
#include "tst_schedule.moc"
