/*
 * Checks the settings file class and the choice of settings folder against real files in temporary
 * directories. The parsing tests call parseInteger directly; the file tests write exact bytes, go
 * through SettingsIni and compare either the values read back or the whole file. The folder tests
 * call resolveSettingsFolder on a writable folder, on one made read-only by a mount, and on one
 * that already holds a file with the probe's name. They share the per-user configuration directory
 * named by XDG_CONFIG_HOME, which initTestCase prepares before the first of them runs.
 */
#include "settings.h"
#include "testsupport.h"

#include <QtTest>

#include <sys/stat.h>

using namespace sweepfold;
using testsupport::readFile;
using testsupport::writeFile;

class TstSettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

  private slots:
    // QtTest runs this once, before the first test. Two tests below delete the directory named by
    // XDG_CONFIG_HOME, so the temporary home has to be in place by then.
    void initTestCase() {
        // No test touches the real per-user folders.
        testsupport::useTemporaryHome(m_home);
    }
    // Runs before each test and each data row. QtTest forgets the warning patterns when a test
    // ends, so setting this once in initTestCase would not last.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // parseInteger() passes 99 as the default, so a row expecting 99 means that the text is
    // refused as a whole.
    void parseInteger_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "42" << 42;
        QTest::newRow("negative") << "-7" << -7;
        QTest::newRow("0x prefix") << "0x1" << 1;
        QTest::newRow("0X prefix") << "0X1F" << 31;
        QTest::newRow("dollar") << "$10" << 16;
        // Hexadecimal text may fill all 32 bits: $FFFFFFFF is read as a bit pattern and comes back
        // as the signed value -1.
        QTest::newRow("dollar all ones") << "$FFFFFFFF" << -1;
        QTest::newRow("0x alone is no number") << "0x" << 99;
        QTest::newRow("word") << "yes" << 99;
        QTest::newRow("empty") << "" << 99;
        QTest::newRow("trailing junk") << "1a" << 99;
        // 4294967296 is 2 to the power 32. Cut to 32 bits it would give 0, so 99 shows that the
        // value is refused and not wrapped.
        QTest::newRow("too large") << "4294967296" << 99;
        // This row and the next four put a sign, a second prefix or a blank behind the prefix.
        // General number parsers may accept some of these themselves, so passing them the rest of
        // the text unchecked would let such input through.
        QTest::newRow("sign after the dollar") << "$+77" << 99;
        QTest::newRow("two prefixes") << "0x0x10" << 99;
        QTest::newRow("dollar and 0x") << "$0x10" << 99;
        QTest::newRow("blank after the prefix") << "0x 1" << 99;
        QTest::newRow("negative hexadecimal") << "$-1" << 99;
    }
    void parseInteger() {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(SettingsIni::parseInteger(text, 99), value);
    }

    void readsLikeThePlatformIniFunctions() {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        // Mixes LF and CR LF breaks, a lower-case section name, blanks around key and value, a key
        // given twice and a quoted value. [Other] stands first with its own Remember, to catch a
        // reader that ignores sections.
        writeFile(path,
                  "[Other]\nRemember=0\n\n[settings]\r\n  remember = yes \r\nStayOnTop=0x1\r\nStayOnTop=0\r\n"
                  "LanguageFile=\"Deutsch.lang.txt\"\r\nLong=" +
                      QByteArray(3000, 'x') + "\r\n");
        SettingsIni ini(path);
        QCOMPARE(ini.readInteger("Remember", 1), 1); // not a number: the default
        // The first of two equal keys counts: 0x1 gives 1, while the later 0 would be returned if
        // the last one won.
        QCOMPARE(ini.readInteger("STAYONTOP", 0), 1);
        QCOMPARE(ini.readString("languagefile"), QStringLiteral("Deutsch.lang.txt"));
        // Long values are cut: of the 3000 characters written, 2047 come back.
        QCOMPARE(ini.readString("Long").size(), 2047);
        // The key alone decides, so Remember exists although its value is not a number.
        QVERIFY(ini.valueExists("REMEMBER"));
        QVERIFY(!ini.valueExists("Left"));
        QCOMPARE(ini.readString("Action", "none"), QStringLiteral("none"));

        // Neither the file nor its folder exists. Reading then yields the defaults and raises no
        // error, unlike a write that fails.
        SettingsIni missing(dir.filePath("nothing/settings.ini"));
        QCOMPARE(missing.readInteger("Remember", 1), 1);
        QCOMPARE(missing.readString("WindowState"), QString());
        QVERIFY(!missing.valueExists("Remember"));
    }

    void writesKeepEverythingElse() {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        // Action stands in [Other] but not in [Settings], so writing it must add a key and leave
        // the 9 alone. The existing key keeps its spelling: writing Left changes left=5 to
        // left=10. The new key goes after the section's last key, ahead of the blank line.
        writeFile(path, "; mine\n[Other]\nAction=9\n[Settings]\nleft=5\n\n[Tail]\nx=1\n");
        SettingsIni ini(path);
        ini.writeInteger("Left", 10);
        ini.writeString("Action", "1");
        QCOMPARE(readFile(path),
                 QByteArray("; mine\n[Other]\nAction=9\n[Settings]\nleft=10\nAction=1\n\n[Tail]\nx=1\n"));
        QCOMPARE(ini.readString("Action"), QStringLiteral("1"));

        // Writing to a file that does not exist creates it with the section header, and the lock
        // file used for the write is gone afterwards.
        const QString fresh = dir.filePath("new.ini");
        SettingsIni created(fresh);
        created.writeInteger("StayOnTop", 1);
        QCOMPARE(readFile(fresh), QByteArray("[Settings]\nStayOnTop=1\n"));
        QVERIFY(!QFile::exists(fresh + ".lock"));
    }

    void unwritableFileReportsItsPath() {
        SKIP_UNLESS_PRIVATE_MOUNTS();
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        writeFile(path, "[Settings]\nAction=1\n");
        // The file has to be written before the folder becomes read-only. Being declared after
        // dir, the mount object is destroyed before dir removes the folder.
        testsupport::ReadOnlyMount ro(dir.path());
        QVERIFY(ro.ok());
        SettingsIni ini(path);
        try {
            ini.writeString("Action", "0");
            QFAIL("the write did not fail");
        } catch (const SettingsWriteError& e) {
            // The lock beside the file is the first thing the read-only folder refuses.
            QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + path + ": Read-only file system");
            QCOMPARE(e.error(), EROFS);
        }
        // After the failed write the same object still returns the old value, so the refused one
        // was not kept in memory.
        QCOMPARE(ini.readString("Action"), QStringLiteral("1"));
    }

    // Four processes write 40 keys each to one file. A write has to preserve the keys of the
    // others, so if two could read the old contents at the same time, the later one would drop the
    // earlier one's key. All 160 must be there at the end.
    void concurrentWritersLoseNoKey() {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        constexpr int kWriters = 4, kKeys = 40;
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.push_back(std::make_unique<QProcess>());
            writers.back()->start(testsupport::helperPath(),
                                  {"ini-write", path, QStringLiteral("W%1_").arg(w), QString::number(kKeys)});
        }
        // Waiting starts once all writers have been launched; waiting inside the first loop would
        // run them one after another and test nothing.
        for (auto& p : writers) {
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitCode(), 0);
        }
        SettingsIni ini(path);
        for (int w = 0; w < kWriters; ++w)
            for (int k = 0; k < kKeys; ++k)
                QCOMPARE(ini.readString(QStringLiteral("W%1_%2").arg(w).arg(k)),
                         QStringLiteral("v%1").arg(k));
    }

    void writableProgramFolderIsPortable() {
        QTemporaryDir program;
        const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        // Removed first, so that the last check can tell whether the call created a per-user
        // folder that a portable copy does not need.
        QDir(config).removeRecursively();
        QCOMPARE(resolveSettingsFolder(program.path(), "KESTOVA", "Sweepfold"), program.path() + u'/');
        QVERIFY(!QFile::exists(program.filePath("chk.tmp")));
        QVERIFY(!QFile::exists(config + "/KESTOVA"));
    }

    void readOnlyProgramFolderUsesPerUserFolder() {
        SKIP_UNLESS_PRIVATE_MOUNTS();
        QTemporaryDir program;
        testsupport::ReadOnlyMount ro(program.path());
        QVERIFY(ro.ok());
        QVERIFY(!isFolderWritable(program.path()));
        const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        QDir(config).removeRecursively();
        // The configuration directory was deleted just before, so the folder checked below can
        // exist only because this call created it, parents included.
        const QString folder = resolveSettingsFolder(program.path(), "KESTOVA", "Sweepfold");
        QCOMPARE(folder, config + "/KESTOVA/Sweepfold/");
        QVERIFY(QFileInfo(folder).isDir());
    }

    // The folder can be written to, but a file with the probe's name is already there. It must
    // survive untouched, and the folder then counts as not writable.
    void strayProbeFileMeansPerUser() {
        QTemporaryDir program;
        const QString probe = program.filePath("chk.tmp");
        writeFile(probe, "someone else's");
        struct stat before {};
        ::stat(QFile::encodeName(probe).constData(), &before);
        QVERIFY(!isFolderWritable(program.path() + u'/'));
        const QString folder = resolveSettingsFolder(program.path(), "KESTOVA", "Sweepfold");
        QVERIFY(folder.endsWith("/KESTOVA/Sweepfold/"));
        struct stat after {};
        ::stat(QFile::encodeName(probe).constData(), &after);
        QCOMPARE(readFile(probe), QByteArray("someone else's"));
        // Equal contents do not prove that the file was left alone. The inode number reveals a
        // replacement file, the modification time a rewrite with the same bytes.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }

    // A fresh portable copy has no settings.ini yet: its folder is the settings folder all the same,
    // and a read-only folder that holds one is not (the main program could write nothing there).
    void oneRuleWithOrWithoutSettingsFile() {
        QTemporaryDir program;
        QCOMPARE(resolveSettingsFolder(program.path(), "KESTOVA", "Sweepfold"), program.path() + u'/');
        // Placed after the first check, which needs no mount and so still runs where private
        // mounts are unavailable.
        SKIP_UNLESS_PRIVATE_MOUNTS();
        writeFile(program.filePath("settings.ini"), "[Settings]\n");
        testsupport::ReadOnlyMount ro(program.path());
        QVERIFY(ro.ok());
        QVERIFY(
            resolveSettingsFolder(program.path(), "KESTOVA", "Sweepfold").endsWith("/KESTOVA/Sweepfold/"));
    }
};

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
