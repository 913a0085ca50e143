// The kernel holds the worker to its job: every kind of job ends the same confined as unconfined, and
// a removal outside the job's targets fails even when the worker itself tries it.
#include "jobfile.h"
#include "landlock.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using sweepfold::Target;
using testsupport::listTree;
using testsupport::makeTree;
using testsupport::PlainDir;
using testsupport::writeFile;

namespace {

struct Result {
    int code = -1;
    QString out;
};

} // namespace

class TstConfinement : public QObject {
    Q_OBJECT

    // A program folder (settings beside the worker and purgedesk), a home for the Trash and the data.
    struct Box {
        Box() {
            for (const QString& f : {program(), home(), data()})
                QDir().mkpath(f);
            testsupport::copyProgramTo(testsupport::testBinDir() + "/hooked/delete", program());
            testsupport::copyProgramTo(testsupport::binDir() + "/purgedesk", program());
        }
        PlainDir dir;
        QString root() const { return dir.path(); }
        QString program() const { return root() + "/program"; }
        QString home() const { return root() + "/home"; }
        QString data() const { return root() + "/data"; }
    };

    static QProcessEnvironment environment(const Box& box, bool confined) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", box.home());
        for (const char* v :
             {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "SWEEPFOLD_STRAY_TARGET", "SWEEPFOLD_UNCONFINED"})
            env.remove(v);
        env.insert("SWEEPFOLD_SHOW_CONFINEMENT", "1");
        if (!confined)
            env.insert("SWEEPFOLD_UNCONFINED", "1");
        return env;
    }

    static Result run(const Box& box, const QString& program, const QStringList& words,
                      const QProcessEnvironment& env) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(box.program() + "/" + program, words);
        Result r;
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.code = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        r.out.replace(box.root(), "ROOT");
        return r;
    }

    static Result job(const Box& box, const QList<Target>& targets, const QStringList& words, bool confined) {
        writeFile(box.program() + "/settings.ini", "[Settings]\nAction=1\n");
        [&] { QVERIFY(testsupport::writeJobFile(box.program() + "/delete.txt", targets).isEmpty()); }();
        return run(box, "delete", QStringList{"--no-window"} + words, environment(box, confined));
    }

    // What a run leaves: the data, the home (with its Trash) and the settings, as a tree.
    static QStringList state(const Box& box) {
        QStringList out;
        for (const QString& folder : {box.data(), box.home()})
            for (const QString& entry : listTree(folder))
                out << QFileInfo(folder).fileName() + "/" + entry;
        return out;
    }

    // The lines of a run but the confinement's own.
    static QStringList results(const QString& out) {
        QStringList lines;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
            if (!line.startsWith("Kernel confinement") && !line.startsWith("  "))
                lines << line;
        return lines;
    }

  private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // The rules on a thread of this process: each right holds beneath its folder and nowhere else,
    // for that thread alone.
    void rulesHoldBeneathTheirFolders() {
        namespace ll = sweepfold::platform::landlock;
        const int abi = ll::abi();
        if (abi == 0)
            QSKIP("this kernel offers no Landlock");
        PlainDir dir;
        makeTree(dir.path(), {"files/", "files/a.txt", "files/sub/", "files/sub/b.txt", "files/empty/",
                              "other/", "other/c.txt"});
        const std::string root = QFile::encodeName(dir.path()).toStdString();
        sweepfold::platform::LandlockRules rules;
        rules.allowBeneath(root + "/files", ll::RemoveFile);
        rules.allowBeneath(root + "/files/sub", ll::RemoveFile | ll::MakeReg); // below a rule: rights add up
        struct Tried {
            bool confined = false;
            int removeInside = -1, removeBelow = -1, removeOther = -1, removeFolder = -1, makeBelow = -1,
                makeInside = -1;
        } tried;
        auto errnoOf = [](int result) { return result == 0 ? 0 : errno; };
        std::thread([&] {
            tried.confined = rules.restrictThisThread(abi).confined;
            tried.removeInside = errnoOf(::unlink((root + "/files/a.txt").c_str()));
            tried.removeBelow = errnoOf(::unlink((root + "/files/sub/b.txt").c_str()));
            tried.removeOther = errnoOf(::unlink((root + "/other/c.txt").c_str()));
            tried.removeFolder = errnoOf(::rmdir((root + "/files/empty").c_str()));
            const int made =
                ::open((root + "/files/sub/new.txt").c_str(), O_CREAT | O_RDONLY | O_CLOEXEC, 0600);
            tried.makeBelow = made >= 0 ? 0 : errno;
            if (made >= 0)
                ::close(made);
            const int other = ::open((root + "/files/new.txt").c_str(), O_CREAT | O_RDONLY | O_CLOEXEC, 0600);
            tried.makeInside = other >= 0 ? 0 : errno;
            if (other >= 0)
                ::close(other);
        }).join();
        QVERIFY(tried.confined);
        QCOMPARE(tried.removeInside, 0);
        QCOMPARE(tried.removeBelow, 0);
        QCOMPARE(tried.removeOther, EACCES);
        QCOMPARE(tried.removeFolder, EACCES);
        QCOMPARE(tried.makeBelow, 0);
        QCOMPARE(tried.makeInside, EACCES);
        // The thread that set no rules is as free as before.
        QVERIFY(QFile::remove(dir.path() + "/other/c.txt"));
        QCOMPARE(listTree(dir.path()),
                 (QStringList{"files/", "files/empty/", "files/sub/", "files/sub/new.txt", "other/"}));
    }

    // The same jobs, confined and not, on twin boxes: the same lines, the same exit status, the same
    // files left, in the data and in the Trash.
    void jobsEndAsUnconfined_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("trash");
        for (bool trash : {false, true}) {
            const char* mode = trash ? "trash" : "permanent";
            // A mask target that is a mount point: its files go to that mount's own trash.
            for (const char* kind : {"folder", "mask", "file", "second file system",
                                     "mask on a second file system", "mount below", "unattended"})
                QTest::addRow("%s, %s", kind, mode) << QString(kind) << trash;
        }
        QTest::addRow("restore") << "restore" << true;
        QTest::addRow("restore from a second file system") << "restore second" << true;
    }
    void jobsEndAsUnconfined() {
        QFETCH(QString, kind);
        QFETCH(bool, trash);
        const bool second = kind.contains("second");
        const bool mountBelow = kind == "mount below";
        if (second || mountBelow)
            SKIP_UNLESS_PRIVATE_MOUNTS();
        Result ran[2];
        QStringList left[2];
        for (int confined : {0, 1}) {
            Box box;
            makeTree(box.data(), {"keep.txt", "tree/", "tree/a.txt", "tree/sub/", "tree/sub/b.pdf", "masked/",
                                  "masked/x.txt", "masked/deep/", "masked/deep/y.txt", "masked/keep.pdf",
                                  "file.txt", "other/"});
            std::optional<testsupport::TmpfsMount> mount;
            if (second || mountBelow) {
                const QString at = box.data() + (second ? "/other" : "/tree/sub");
                mount.emplace(at);
                QVERIFY(mount->ok());
                makeTree(at, {"on.txt", "in/", "in/deep.txt"});
            }
            QList<Target> targets;
            if (kind == "folder" || mountBelow)
                targets = {{box.data() + "/tree", ""}};
            else if (kind == "mask")
                targets = {{box.data() + "/masked", "*.txt"}};
            else if (kind == "file")
                targets = {{box.data() + "/file.txt", ""}, {box.data() + "/gone.txt", ""}};
            else if (kind == "mask on a second file system")
                targets = {{box.data() + "/other", "*.txt"}};
            else if (second)
                targets = {{box.data() + "/other/on.txt", ""},
                           {box.data() + "/other/in", ""},
                           {box.data() + "/tree", ""}};
            else
                targets = {{box.data() + "/tree", ""},
                           {box.data() + "/masked", "*.txt"},
                           {box.data() + "/file.txt", ""}};
            const QStringList words = trash ? QStringList{} : QStringList{"permanent"};
            Result& r = ran[confined];
            if (kind == "unattended") {
                // purgedesk runs a list file without a window, handing it to the worker.
                // A text list: one path a line, masks are for the CSV form.
                QByteArray list;
                for (const Target& t : targets)
                    if (t.mask.isEmpty())
                        list += t.path.toUtf8() + "\n";
                writeFile(box.root() + "/list.txt", list);
                QStringList line{"--no-window", box.root() + "/list.txt"};
                if (!trash)
                    line << "--permanent";
                r = run(box, "purgedesk", line, environment(box, confined));
            } else {
                r = job(box, targets, words, confined);
                if (kind.startsWith("restore")) {
                    QCOMPARE(r.code, 0);
                    r = run(box, "delete", {"--no-window", "restore"}, environment(box, confined));
                }
            }
            QVERIFY2(r.code >= 0, qPrintable(r.out));
            if (confined && sweepfold::platform::landlock::abi() > 0)
                QVERIFY2(r.out.contains("Kernel confinement: on (Landlock ABI "), qPrintable(r.out));
            left[confined] = state(box);
        }
        QCOMPARE(results(ran[1].out), results(ran[0].out));
        QCOMPARE(ran[1].code, ran[0].code);
        QCOMPARE(left[1], left[0]);
    }

    // A removal outside the job's targets, tried by the worker itself in the middle of a job: confined,
    // it fails with the kernel's refusal in a red line, and the rest of the job goes on; unconfined, the
    // same worker removes it (the hook bites). Beside folder targets, their parent may lose folders,
    // not files: a file there is out of reach too.
    void strayRemovalIsRefused_data() {
        QTest::addColumn<bool>("trash");
        QTest::addColumn<QString>("stray"); // below the box's root
        QTest::newRow("permanent, another folder") << false << "outside/keep.txt";
        QTest::newRow("trash, another folder") << true << "outside/keep.txt";
        QTest::newRow("permanent, beside folder targets") << false << "data/keep.txt";
        QTest::newRow("trash, beside folder targets") << true << "data/keep.txt";
    }
    void strayRemovalIsRefused() {
        QFETCH(bool, trash);
        QFETCH(QString, stray);
        if (sweepfold::platform::landlock::abi() == 0)
            QSKIP("this kernel offers no Landlock");
        for (bool confined : {false, true}) {
            Box box;
            makeTree(box.data(), {"a/one.txt", "b/", "c/two.txt", "keep.txt"});
            makeTree(box.root(), {"outside/keep.txt"});
            const QList<Target> targets{
                {box.data() + "/a", ""}, {box.data() + "/b", ""}, {box.data() + "/c", ""}};
            writeFile(box.program() + "/settings.ini", "[Settings]\nAction=1\n");
            QVERIFY(testsupport::writeJobFile(box.program() + "/delete.txt", targets).isEmpty());
            QProcessEnvironment env = environment(box, confined);
            env.insert("SWEEPFOLD_STRAY_TARGET", "1:" + box.root() + "/" + stray);
            const Result r =
                run(box, "delete",
                    trash ? QStringList{"--no-window"} : QStringList{"--no-window", "permanent"}, env);
            QVERIFY(!QFileInfo::exists(box.data() + "/a"));
            QVERIFY(!QFileInfo::exists(box.data() + "/c"));
            QVERIFY(QFileInfo::exists(box.data() + "/b")); // its turn was taken by the stray path
            if (!confined) {
                QVERIFY2(!QFileInfo::exists(box.root() + "/" + stray), qPrintable(r.out));
                QCOMPARE(r.code, 0);
                continue;
            }
            QVERIFY2(QFileInfo::exists(box.root() + "/" + stray), qPrintable(r.out));
            QVERIFY2(r.out.contains("Could not delete - ROOT/" + stray + ": Permission denied"),
                     qPrintable(r.out));
            QCOMPARE(r.code, 1);
        }
    }
};

QTEST_GUILESS_MAIN(TstConfinement)
#include "tst_confinement.moc"
