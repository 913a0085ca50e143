// Scheduling an operation file: the systemd user units, enabling them through a stand-in of systemd's
// user manager on the suite's own session bus, and the crontab line where no manager answers.
#include "accessibility.h"
#include "appfixture.h"
#include "schedule.h"
#include "schedulewindow.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QListWidget>
#include <QPlainTextEdit>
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

    // Hostile names in a unit: the program path is taken as it stands by systemd (no variables), so
    // only a quote, a backslash or a control character there cannot be written; whatever the unit
    // holds, systemd-analyze takes it.
    void oddProgramPathsInAUnit_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("written");
        QTest::newRow("blank") << "odd programs" << true;
        QTest::newRow("dollar") << "$HOME and ${X}" << true;
        QTest::newRow("percent") << "100%" << true;
        QTest::newRow("single quote") << "it's" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("double quote") << "say \"hi\"" << false;
        QTest::newRow("tab") << "a\tb" << false;
    }
    void oddProgramPathsInAUnit() {
        QFETCH(QString, folder);
        QFETCH(bool, written);
        Files f;
        prepare(f);
        const QString program = f.dir.filePath(folder + "/purgedesk");
        QVERIFY(QDir().mkpath(f.dir.filePath(folder)));
        QVERIFY(QFile::copy(f.program(), program));
        const Schedule s{f.file(), ScheduleWhen::Daily, DeletionMode::Trash};
        const QString error = writeScheduleUnits(s, program, f.units());
        if (!written) {
            QVERIFY2(error.startsWith("systemd takes no program whose path holds"), qPrintable(error));
            QVERIFY(!QFileInfo::exists(f.units()));
            // cron takes it in single quotes all the same.
            QVERIFY(!crontabLine(s, program).isEmpty());
            return;
        }
        QCOMPARE(error, QString());
        if (QStandardPaths::findExecutable("systemd-analyze").isEmpty())
            QSKIP("systemd-analyze (Debian: systemd) is not installed");
        const QString base = f.units() + '/' + scheduleUnitName(f.file());
        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start("systemd-analyze", {"verify", "--man=no", base + ".service", base + ".timer"});
        QVERIFY(verify.waitForFinished(60000));
        QVERIFY2(verify.exitCode() == 0, verify.readAll().constData());
    }

    // A line break (which would end the unit's or the crontab's line there, and make cron drop the
    // whole crontab) and a name that is not valid text (its bytes are lost) are never scheduled.
    void namesThatCannotBeScheduled_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("problem");
        QTest::newRow("line break in the file")
            << "/home/u/a\nb.swpf"
            << "/p"
            << "A path with a line break cannot be scheduled: /home/u/a\\x0Ab.swpf";
        QTest::newRow("carriage return in the program")
            << "/home/u/a.swpf"
            << "/p\r"
            << "A path with a line break cannot be scheduled: /p\\x0D";
        QTest::newRow("not valid text")
            << QFile::decodeName("/home/u/caf\xe9.swpf") << "/p"
            << "A file whose name is not valid text cannot be scheduled; rename it:";
    }
    void namesThatCannotBeScheduled() {
        QFETCH(QString, file);
        QFETCH(QString, program);
        QFETCH(QString, problem);
        QTemporaryDir units;
        for (const ScheduleWhen when : {ScheduleWhen::Daily, ScheduleWhen::Weekly}) {
            const Schedule s{file, when, DeletionMode::Trash};
            QVERIFY(crontabLine(s, program).isEmpty());
            QVERIFY2(writeScheduleUnits(s, program, units.path()).startsWith(problem),
                     qPrintable(writeScheduleUnits(s, program, units.path())));
            QVERIFY(scheduleProblem(file, program, ScheduleBy::Cron).startsWith(problem));
        }
        QCOMPARE(QDir(units.path()).entryList(QDir::Files), QStringList{});
    }

    // The crontab line, run by the real cron: whatever the names hold, the program gets exactly the
    // words it was given. cron runs in a mount namespace of its own, with a crontab of this line alone.
    void cronRunsTheLineAsWritten_data() {
        QTest::addColumn<QString>("folder"); // the program's
        QTest::addColumn<QString>("name");   // the operation file's
        QTest::newRow("quote and percent") << "bin"
                                           << "it's 100%.swpf";
        QTest::newRow("backslash before percent") << "bin"
                                                  << "a\\%b.swpf";
        QTest::newRow("signs of the shell") << "bin"
                                            << "$HOME `id` \"x\" ; & | *.swpf";
        QTest::newRow("blanks at the ends") << "bin"
                                            << "  two  blanks  .swpf";
        QTest::newRow("odd program folder") << "my \\ % ' $x progs"
                                            << "a.swpf";
    }
    void cronRunsTheLineAsWritten() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        if (!testsupport::isRoot() ||
            QStandardPaths::findExecutable("cron", {"/usr/sbin", "/usr/bin"}).isEmpty() ||
            QStandardPaths::findExecutable("unshare").isEmpty())
            QSKIP("needs root, cron and unshare to run cron in a mount namespace of its own");
        QTemporaryDir dir;
        // A stand-in for purgedesk that records its words, one per line.
        const QString program = dir.filePath(folder + "/purgedesk");
        QVERIFY(QDir().mkpath(dir.filePath(folder)));
        const QString record = dir.filePath("words");
        writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + "'\n");
        QVERIFY(::chmod(QFile::encodeName(program).constData(), 0755) == 0);
        const QString file = dir.filePath(name);
        QString line = crontabLine({file, ScheduleWhen::Daily, DeletionMode::Permanent}, program);
        QVERIFY(line.startsWith("@daily "));
        // @reboot runs at once when cron starts; the words after the time are what is tried.
        line.replace(0, 6, QStringLiteral("@reboot root"));
        writeFile(dir.filePath("crontab"), "SHELL=/bin/sh\n");
        writeFile(dir.filePath("line"), line.toUtf8() + '\n');
        writeFile(dir.filePath("run.sh"),
                  "set -e\n"
                  "mount -t tmpfs none /run\n"
                  "mount -t tmpfs none /etc/cron.d\n"
                  "mount -t tmpfs none /var/spool/cron/crontabs\n"
                  "mount --bind \"$1/crontab\" /etc/crontab\n"
                  "cp \"$1/line\" /etc/cron.d/sweepfold\n"
                  "cron -f -L 0 & cron=$!\n"
                  "i=0; while [ ! -s \"$1/words\" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
                  "kill $cron\n");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("unshare", {"-m", "--propagation", "private", "sh", dir.filePath("run.sh"), dir.path()});
        QVERIFY(p.waitForFinished(60000));
        if (p.exitCode() != 0)
            QSKIP(qPrintable("cron cannot run in a mount namespace here: " + QString::fromUtf8(p.readAll())));
        QCOMPARE(QString::fromUtf8(readFile(record)),
                 QStringList({"--no-window", "--permanent", "--", file}).join(u'\n') + u'\n');
    }

    // Two names that differ only in their bytes get units of their own.
    void unitNamesFollowTheWholePath() {
        QVERIFY(scheduleUnitName("/a/job.swpf") != scheduleUnitName("/b/job.swpf"));
        QVERIFY(scheduleUnitName(QString::fromUtf8("/a/caf\u00e9.swpf")) !=
                scheduleUnitName("/a/caf\u00e8.swpf"));
        QVERIFY(scheduleUnitName("/a/job.swpf").startsWith("sweepfold-job-"));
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

    // The window starts from the mode the operation file was saved with, and says so when another
    // is chosen.
    void startsFromTheFilesOwnMode() {
        Files f;
        prepare(f);
        const SystemdUserManager nobody(QDBusConnection(QStringLiteral("no bus")));
        ScheduleWindow window(f.file(), f.program(), nobody, f.units());
        window.setFileMode(DeletionMode::Permanent);
        QVERIFY(window.permanentButton()->isChecked());
        QCOMPARE(window.chosen().mode, DeletionMode::Permanent);
        QCOMPARE(window.modeNote(), QString());
        window.trashButton()->setChecked(true);
        QCOMPARE(window.chosen().mode, DeletionMode::Trash);
        QCOMPARE(window.modeNote(),
                 QStringLiteral("This differs from the operation file, which says: Permanently Delete"));
    }

    // Without one: nothing is written, and the crontab line to copy is shown instead, whole, for
    // every day or every week only; a file that cannot be scheduled says why at once.
    void withoutAUserManagerTheCrontabLine() {
        Files f;
        prepare(f);
        const SystemdUserManager nobody(QDBusConnection(QStringLiteral("no bus")));
        QVERIFY(!nobody.isAvailable());
        ScheduleWindow window(f.file(), f.program(), nobody, f.units());
        QVERIFY(!window.scheduleButton()->isVisibleTo(&window));
        QVERIFY(!window.atLoginButton()->isVisibleTo(&window));
        const QStringList unnamed = testsupport::unnamedControls(&window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        auto* line = window.findChild<QPlainTextEdit*>("crontabLine");
        QVERIFY(line->isVisibleTo(&window));
        QCOMPARE(line->toPlainText(),
                 crontabLine({f.file(), ScheduleWhen::Daily, DeletionMode::Trash}, f.program()));
        window.weeklyButton()->setChecked(true);
        QVERIFY(line->toPlainText().startsWith("@weekly "));
        QGuiApplication::clipboard()->clear();
        window.copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), line->toPlainText());
        QCOMPARE(window.message(), QString());
        QVERIFY(!QFileInfo::exists(f.units()));

        const QString broken = f.dir.filePath("two\nlines.swpf");
        ScheduleWindow refused(broken, f.program(), nobody, f.units());
        QVERIFY(refused.message().startsWith("A path with a line break cannot be scheduled: "));
        QVERIFY(!refused.copyButton()->isEnabled());
        QCOMPARE(refused.crontabText(), QString());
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
