// Every writer replaces its file through replaceFile: on a full file system the old file stays whole
// and the failure is reported, never an empty or half-written file taken for success.
#include "atomicfile.h"
#include "jobfile.h"
#include "settings.h"
#include "testsupport.h"

#include <QtTest>

#include <sys/stat.h>

using namespace sweepfold;
using testsupport::readFile;
using testsupport::writeFile;

class TstAtomicFile : public QObject {
    Q_OBJECT

    // Fills the file system of folder until not one more byte fits.
    static void fill(const QString& folder) {
        QFile filler(folder + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QFile more(folder + "/more");
        QVERIFY(more.open(QIODevice::WriteOnly));
        while (more.write("x", 1) == 1 && more.flush()) {
        }
    }

  private slots:
    void replacesAndKeepsPermissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath("f.txt");
        // A new file gets what the umask leaves of 0666, and the umask stays as it was.
        const mode_t before = ::umask(027);
        QCOMPARE(replaceFile(path, "one"), QString());
        QCOMPARE(::umask(before), mode_t(027));
        struct stat made {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &made) == 0);
        QCOMPARE(made.st_mode & 07777, mode_t(0640));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        QCOMPARE(readFile(path), QByteArray("one"));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        QCOMPARE(replaceFile(path, "two"), QString());
        QCOMPARE(readFile(path), QByteArray("two"));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"f.txt"});
    }

    void abandonedWriterLeavesTheOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("delete.txt");
        writeFile(path, "old\n");
        {
            JobFileWriter job(path);
            for (int i = 0; i < 40000; ++i)
                job.add({QStringLiteral("/home/u/%1").arg(i), ""});
            // A row the worker must not get: the caller gives up without commit.
            QVERIFY(!job.add({"/home/u/a|b", ""}));
        }
        QCOMPARE(readFile(path), QByteArray("old\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"delete.txt"});
    }

    void writersOnAFullFileSystem_data() {
        QTest::addColumn<QString>("writer");
        QTest::newRow("replaceFile") << "plain";
        QTest::newRow("job file") << "job";
        QTest::newRow("job file longer than the write buffer") << "long job";
        QTest::newRow("settings.ini") << "settings";
    }
    void writersOnAFullFileSystem() {
        QFETCH(QString, writer);
        SKIP_UNLESS_PRIVATE_MOUNTS();
        QTemporaryDir dir;
        testsupport::TmpfsMount mount(dir.path(), "size=64k");
        QVERIFY(mount.ok());
        const QString path = dir.filePath(writer == "settings" ? "settings.ini" : "file.txt");
        const QByteArray old = writer == "settings" ? "[Settings]\nAction=1\n" : "old content\n";
        writeFile(path, old);
        fill(dir.path());
        // Small enough to sit in a buffer that a careless writer flushes too late to notice.
        bool failed = false;
        if (writer == "plain") {
            failed = !replaceFile(path, "new content\n").isEmpty();
        } else if (writer == "job") {
            failed = !testsupport::writeJobFile(path, {{"/home/u/a", ""}}).isEmpty();
        } else if (writer == "long job") {
            JobFileWriter job(path);
            for (int i = 0; i < 40000; ++i)
                QVERIFY(job.add({QStringLiteral("/home/u/projects/build-%1/output").arg(i), "*.o"}));
            failed = !job.commit().isEmpty();
        } else {
            try {
                SettingsIni(path).writeString("Action", "0");
            } catch (const SettingsWriteError&) {
                failed = true;
            }
        }
        QVERIFY(failed);
        QCOMPARE(readFile(path), old);
        // Nothing is left beside it either.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".file").size() +
                     QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".settings").size(),
                 0);
    }
};

QTEST_GUILESS_MAIN(TstAtomicFile)
#include "tst_atomicfile.moc"
