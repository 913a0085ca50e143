#include "jobfile.h"
#include "testsupport.h"

#include <QtTest>

using namespace sweepfold;
using testsupport::readFile;
using testsupport::writeFile;

class TstJobFile : public QObject {
    Q_OBJECT
  private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void writesTheExactBytes() {
        QTemporaryDir dir;
        const QString path = dir.filePath("delete.txt");
        const QList<Target> targets{{"/home/u/a.txt", ""}, {"/home/u/d\u00e9j\u00e0", "*.log"}, {"/", "*.*"}};
        QCOMPARE(writeJobFile(path, targets), QString());
        QCOMPARE(readFile(path),
                 QByteArray("\xEF\xBB\xBF/home/u/a.txt|\r\n/home/u/d\xC3\xA9j\xC3\xA0|*.log\r\n/|*.*\r\n"));
        QStringList lines = readJobLines(path).value();
        QList<Target> back;
        for (const QString& l : lines)
            back.append(splitJobLine(l));
        QCOMPARE(back, targets);
        QCOMPARE(writeJobFile(path, {}), QString());
        QCOMPARE(readFile(path), QByteArray("\xEF\xBB\xBF"));
        QCOMPARE(readJobLines(path).value(), QStringList{});
    }

    void splitLine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mask");
        QTest::newRow("path and mask") << "/a|*.txt"
                                       << "/a"
                                       << "*.txt";
        QTest::newRow("trailing bar, empty mask") << "/a|"
                                                  << "/a"
                                                  << "";
        QTest::newRow("no bar at all") << "/a b"
                                       << "/a b"
                                       << "";
        QTest::newRow("three pieces keep two") << "/a|*.x|junk"
                                               << "/a"
                                               << "*.x";
        QTest::newRow("two bars in a row") << "/a||*.x"
                                           << "/a"
                                           << "";
        QTest::newRow("empty line") << ""
                                    << ""
                                    << "";
        QTest::newRow("only a bar") << "|"
                                    << ""
                                    << "";
        QTest::newRow("blanks kept") << " /a |  "
                                     << " /a "
                                     << "  ";
    }
    void splitLine() {
        QFETCH(QString, line);
        QFETCH(QString, path);
        QFETCH(QString, mask);
        const Target t = splitJobLine(line);
        QCOMPARE(t.path, path);
        QCOMPARE(t.mask, mask);
    }

    void readsLegacyAndHandWrittenFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("utf-8 without bom")
            << QByteArray("/x/caf\xC3\xA9|\n/y|*.z\n") << QStringList{"/x/caf\u00e9|", "/y|*.z"};
        QTest::newRow("windows-1252 second read")
            << QByteArray("/x/caf\xE9|\r\n/\xFC|*.z\r\n") << QStringList{"/x/caf\u00e9|", "/\u00fc|*.z"};
        QTest::newRow("utf-16 le") << QByteArray("\xFF\xFE/\0a\0|\0\r\0\n\0", 12) << QStringList{"/a|"};
        QTest::newRow("pieces and line ends") << QByteArray("\xEF\xBB\xBF/a|*.x|y\r/b||*.z\n|\r\n/c\r\n\r\n")
                                              << QStringList{"/a|*.x|y", "/b||*.z", "|", "/c", ""};
        QTest::newRow("empty lines are kept as lines")
            << QByteArray("/a|\r\n\r\n/b|\r\n") << QStringList{"/a|", "", "/b|"};
    }
    void readsLegacyAndHandWrittenFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        writeFile(dir.filePath("delete.txt"), bytes);
        QCOMPARE(readJobLines(dir.filePath("delete.txt")).value(), lines);
        // The direct reading of targets agrees with splitting those lines.
        QList<Target> expected;
        for (const QString& l : lines)
            expected.append(splitJobLine(l));
        QCOMPARE(readJobTargets(dir.filePath("delete.txt")).value(), expected);
    }

    void missingFileIsNoJob() {
        QTemporaryDir dir;
        QVERIFY(!readJobLines(dir.filePath("delete.txt")));
        QVERIFY(!readJobTargets(dir.filePath("delete.txt")));
        writeFile(dir.filePath("delete.txt"), "");
        QCOMPARE(readJobTargets(dir.filePath("delete.txt")).value(), QList<Target>{});
    }

    void refusesTargetsThatCannotBeOneLine_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mask");
        QTest::newRow("bar in path") << "/tmp/a|b"
                                     << "";
        QTest::newRow("LF in path") << "/tmp/a\nb"
                                    << "";
        QTest::newRow("CR in path") << "/tmp/a\rb"
                                    << "";
        QTest::newRow("bar in mask") << "/tmp"
                                     << "*.a|*.b";
    }
    void refusesTargetsThatCannotBeOneLine() {
        QFETCH(QString, path);
        QFETCH(QString, mask);
        QTemporaryDir dir;
        const QString file = dir.filePath("delete.txt");
        writeFile(file, "previous job");
        const QString error = writeJobFile(file, {{"/fine", ""}, {path, mask}});
        QVERIFY(error.startsWith(path));
        QCOMPARE(readFile(file), QByteArray("previous job"));
    }

    void readerNeverSeesHalfAJob() {
        QTemporaryDir dir;
        const QString file = dir.filePath("delete.txt");
        QVERIFY(writeJobFile(file, {{"/tmp/a", ""}}).isEmpty());
        QProcess writer;
        writer.start(testsupport::helperPath(), {"job-write", file, "400"});
        QVERIFY(writer.waitForStarted());
        int reads = 0;
        while (writer.state() != QProcess::NotRunning || reads == 0) {
            const QStringList lines = readJobLines(file).value();
            QVERIFY2(lines.size() == 1 || lines.size() == 2000, qPrintable(QString::number(lines.size())));
            if (lines.size() == 2000)
                QCOMPARE(lines.last(), QStringLiteral("/tmp/some/longer/path/number/1999|*.log"));
            ++reads;
            writer.waitForFinished(1);
        }
        QCOMPARE(writer.exitCode(), 0);
    }

    void workerWords_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("autoClose");
        QTest::addColumn<bool>("permanent");
        QTest::newRow("none") << QStringList{} << false << false;
        QTest::newRow("both") << QStringList{"autoclose", "permanent"} << true << true;
        QTest::newRow("order and repetition") << QStringList{"permanent", "x", "permanent"} << false << true;
        QTest::newRow("letter case differs") << QStringList{"AutoClose", "PERMANENT"} << false << false;
        QTest::newRow("not whole") << QStringList{"autoclose permanent"} << false << false;
    }
    void workerWords() {
        QFETCH(QStringList, args);
        QFETCH(bool, autoClose);
        QFETCH(bool, permanent);
        const WorkerOptions o = parseWorkerArguments(args);
        QCOMPARE(o.autoClose, autoClose);
        QCOMPARE(o.permanent, permanent);
        QCOMPARE(parseWorkerArguments(workerArguments(o)).autoClose, autoClose);
        QCOMPARE(parseWorkerArguments(workerArguments(o)).permanent, permanent);
    }

    void wordsAreJoinedAutocloseFirst() {
        QCOMPARE(workerArguments({true, true}), (QStringList{"autoclose", "permanent"}));
        QCOMPARE(workerArguments({false, false}), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TstJobFile)
#include "tst_jobfile.moc"
