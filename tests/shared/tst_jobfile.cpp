/*
 * Checks the job list, a text file with one path|mask line per target, from writing through
 * reading to handing it to a worker. JobFileWriter and writeJobFile produce the list;
 * readJobEntries and JobReader give back every line with a decoded flag, and readJobTargets keeps
 * only the decoded ones. splitJobLine and targetPathProblem hold the rules for a single line and a
 * single path. The last tests cover the words that carry the worker's options and the one-time job
 * file: newHandedJobPath names it, commit fills it and takeHandedJobFile takes it. Tests that
 * touch files use their own temporary folder, so their order does not matter.
 */
#include "jobfile.h"
#include "jobhandover.h"
#include "testsupport.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace sweepfold;
using testsupport::readFile;
using testsupport::readJobEntries;
using testsupport::writeFile;
using testsupport::writeJobFile;

class TstJobFile : public QObject {
    Q_OBJECT
  private slots:
    // Set before every test function because Qt Test drops it afterwards; an unexpected warning
    // from the readers or from Qt fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void writesTheExactBytes() {
        QTemporaryDir dir;
        const QString path = dir.filePath("delete.txt");
        const QList<Target> targets{{"/home/u/a.txt", ""}, {"/home/u/d\u00e9j\u00e0", "*.log"}, {"/", "*.*"}};
        QCOMPARE(writeJobFile(path, targets), QString());
        // The format is a UTF-8 byte-order mark, then lines ended by CR LF. The bar is written
        // even when the mask is empty, so the first target becomes /home/u/a.txt| and not just the
        // path.
        QCOMPARE(readFile(path),
                 QByteArray("\xEF\xBB\xBF/home/u/a.txt|\r\n/home/u/d\xC3\xA9j\xC3\xA0|*.log\r\n/|*.*\r\n"));
        QCOMPARE(readJobTargets(path).value(), targets);
        // An empty list is still written, as the three bytes of the mark alone, and replaces the
        // earlier targets. Reading it back gives an empty list, which is not the same as no value.
        QCOMPARE(writeJobFile(path, {}), QString());
        QCOMPARE(readFile(path), QByteArray("\xEF\xBB\xBF"));
        QCOMPARE(readJobTargets(path).value(), QList<Target>{});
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
        // The second piece is the mask even when it is empty, so *.x is a third piece here and is
        // dropped.
        QTest::newRow("two bars in a row") << "/a||*.x"
                                           << "/a"
                                           << "";
        QTest::newRow("empty line") << ""
                                    << ""
                                    << "";
        QTest::newRow("only a bar") << "|"
                                    << ""
                                    << "";
        // Spaces are legal at either end of a file name, so trimming them would make the line name
        // another file.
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
        QTest::addColumn<QList<int>>("undecoded"); // lines whose bytes were not valid text
        QTest::newRow("utf-8 without bom") << QByteArray("/x/caf\xC3\xA9|\n/y|*.z\n")
                                           << QStringList{"/x/caf\u00e9|", "/y|*.z"} << QList<int>{};
        QTest::newRow("a line in another encoding names no file; the others read as they are")
            << QByteArray("/x/caf\xE9|\r\n/\xC3\xBC|*.z\r\n") << QStringList{"/x/caf\ufffd|", "/\u00fc|*.z"}
            << QList<int>{0};
        // The length is given because the text contains NUL bytes; built from the literal alone,
        // the QByteArray would end at the first of them.
        QTest::newRow("utf-16 le") << QByteArray("\xFF\xFE/\0a\0|\0\r\0\n\0", 12) << QStringList{"/a|"}
                                   << QList<int>{};
        // With no mark, the place of the NUL bytes has to tell the encoding: they come second in
        // each pair here and first in the big-endian row below.
        QTest::newRow("utf-16 le without a byte-order mark")
            << QByteArray("/\0s\0r\0v\0|\0\r\0\n\0", 14) << QStringList{"/srv|"} << QList<int>{};
        QTest::newRow("utf-16 be without a byte-order mark")
            << QByteArray("\0/\0a\0|\0*", 8) << QStringList{"/a|*"} << QList<int>{};
        // U+0D0A and U+0A0D are made of the bytes of LF and CR: only a whole unit ends a line.
        QTest::newRow("utf-16 le units with line-break bytes")
            << QByteArray("\xFF\xFE/\0\x0A\x0D\r\0/\0b\0\r\0\n\0", 16)
            << QStringList{QStringLiteral("/") + QChar(0x0D0A), "/b"} << QList<int>{};
        QTest::newRow("utf-16 be units with line-break bytes")
            << QByteArray("\xFE\xFF\0/\x0A\x0D\0\r\0\n\0/\0b\0\r", 16)
            << QStringList{QStringLiteral("/") + QChar(0x0A0D), "/b"} << QList<int>{};
        QTest::newRow("an invalid byte after a byte-order mark spoils only its line")
            << QByteArray("\xEF\xBB\xBF/caf\xC3\xA9|\r\n/b\xFF|\r\n/c|*.x\r\n")
            << QStringList{"/caf\u00e9|", "/b\ufffd|", "/c|*.x"} << QList<int>{1};
        // The surrogate stays in the text as U+D800, whereas a bad UTF-8 byte becomes U+FFFD.
        // Either way the line is flagged, since the text cannot stand for the name of a real file.
        QTest::newRow("a lone surrogate spoils its line")
            << QByteArray("\xFF\xFE/\0a\0\r\0\n\0/\0\x00\xD8\r\0\n\0", 18)
            << QStringList{"/a", QStringLiteral("/") + QChar(0xD800)} << QList<int>{1};
        // The second mark is kept as the character U+FEFF at the start of the path, so this line
        // does not name /a.
        QTest::newRow("only the first byte-order mark is one")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF/a|\r\n")
            << QStringList{QChar(0xFEFF) + QStringLiteral("/a|")} << QList<int>{};
        QTest::newRow("a U+FEFF starting a piece is kept")
            << QByteArray("\xEF\xBB\xBF/a|\xEF\xBB\xBF*.x\r\n\xEF\xBB\xBF/b|\r\n")
            << QStringList{QStringLiteral("/a|") + QChar(0xFEFF) + QStringLiteral("*.x"),
                           QChar(0xFEFF) + QStringLiteral("/b|")}
            << QList<int>{};
        // CR, LF and CR LF each end a line, and CR LF counts as one break. The last CR LF pair
        // closes an empty fifth line and does not open a sixth.
        QTest::newRow("pieces and line ends")
            << QByteArray("\xEF\xBB\xBF/a|*.x|y\r/b||*.z\n|\r\n/c\r\n\r\n")
            << QStringList{"/a|*.x|y", "/b||*.z", "|", "/c", ""} << QList<int>{};
        QTest::newRow("empty lines are kept as lines")
            << QByteArray("/a|\r\n\r\n/b|\r\n") << QStringList{"/a|", "", "/b|"} << QList<int>{};
    }
    // Reads the same bytes in up to four ways and expects them to agree: readJobEntries on the
    // bytes, JobReader::count and readJobTargets on the file, and JobReader::nextBytes where the
    // bytes are UTF-8. A change to line splitting or decoding has to reach all of them.
    void readsLegacyAndHandWrittenFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QFETCH(QList<int>, undecoded);
        QTemporaryDir dir;
        writeFile(dir.filePath("delete.txt"), bytes);
        const QList<JobEntry> entries = readJobEntries(bytes);
        QCOMPARE(entries.size(), lines.size());
        JobReader reader;
        QVERIFY(reader.open(dir.filePath("delete.txt")));
        QCOMPARE(reader.count(), lines.size());
        QList<Target> decoded;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The text is compared for flagged lines too, so the replacement characters in the
            // table matter.
            QCOMPARE(entries[i].target, splitJobLine(lines[i]));
            QCOMPARE(entries[i].decoded, !undecoded.contains(int(i)));
            if (entries[i].decoded)
                decoded.append(entries[i].target);
        }
        // The main program's remembered list reads by the same rule and keeps what names a file.
        QCOMPARE(readJobTargets(dir.filePath("delete.txt")).value(), decoded);
        // A pass over the bytes of a file in UTF-8 sees the same lines: each path's bytes as the system
        // takes them, the mask's bytes, the same lines refused.
        JobReader byBytes(bytes);
        // The UTF-16 rows skip this pass, because their raw bytes are not the bytes of a file name
        // or of a UTF-8 mask.
        if (byBytes.bytesAreUtf8()) {
            JobEntryBytes b;
            for (const JobEntry& e : entries) {
                QVERIFY(byBytes.nextBytes(b));
                QCOMPARE(b.decoded, e.decoded);
                if (e.decoded) {
                    QCOMPARE(b.path.toByteArray(), QFile::encodeName(e.target.path));
                    QCOMPARE(b.mask.toByteArray(), e.target.mask.toUtf8());
                }
            }
            // The byte pass must end exactly where the entries end, with no extra line after the
            // last break.
            QVERIFY(!byBytes.nextBytes(b));
        }
    }

    // What the list takes as a path. A relative path goes over: the worker refuses it on its own line.
    void pathProblems_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("usable");
        QTest::newRow("absolute") << "/home/u/a b" << true;
        QTest::newRow("root") << "/" << true;
        QTest::newRow("relative") << "victim" << true;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("ends in /.") << "/t/." << false;
        QTest::newRow("ends in /..") << "/t/sub/.." << false;
        // A slash at the end does not hide the two dots before it; the path still means the parent
        // folder.
        QTest::newRow("ends in /../") << "/t/sub/../" << false;
        // Only the last piece decides: .hidden is an ordinary name, and the dots earlier in the
        // path are accepted.
        QTest::newRow("dots inside") << "/t/../x/.hidden" << true;
        QTest::newRow("empty") << "" << false;
        // System calls take a path only up to the first NUL, so this one would act on
        // /home/u/keep, a different file.
        QTest::newRow("NUL") << QStringLiteral("/home/u/keep") + QChar(0) + QStringLiteral("junk") << false;
        QTest::newRow("line break") << "/a\nb" << false;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)).prepend(u'/') << false;
    }
    void pathProblems() {
        QFETCH(QString, path);
        QFETCH(bool, usable);
        // targetPathProblem returns a description of the problem, and an empty string means the
        // path can be used.
        QCOMPARE(targetPathProblem(path).isEmpty(), usable);
    }

    void missingFileIsNoJob() {
        QTemporaryDir dir;
        // No file gives no value, while the empty file below gives a list without targets; callers
        // can tell the two apart.
        QVERIFY(!readJobTargets(dir.filePath("delete.txt")));
        writeFile(dir.filePath("delete.txt"), "");
        QCOMPARE(readJobTargets(dir.filePath("delete.txt")).value(), QList<Target>{});
    }

    void refusesTargetsThatCannotBeOneLine_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mask");
        // Written as it is, the line would be /tmp/a|b| and would read back as the folder /tmp/a
        // with the mask b, which is another target.
        QTest::newRow("bar in path") << "/tmp/a|b"
                                     << "";
        // A line break would split the target in two, /tmp/a and b|, and neither is the path that
        // was asked for.
        QTest::newRow("LF in path") << "/tmp/a\nb"
                                    << "";
        QTest::newRow("CR in path") << "/tmp/a\rb"
                                    << "";
        // The line /tmp|*.a|*.b would read back with the mask *.a, and the second pattern would be
        // lost without notice.
        QTest::newRow("bar in mask") << "/tmp"
                                     << "*.a|*.b";
    }
    void refusesTargetsThatCannotBeOneLine() {
        QFETCH(QString, path);
        QFETCH(QString, mask);
        QTemporaryDir dir;
        const QString file = dir.filePath("delete.txt");
        writeFile(file, "previous job");
        // The first target is fine, so this also shows that one bad target stops the whole job:
        // nothing is written, and the message starts with the path at fault.
        const QString error = writeJobFile(file, {{"/fine", ""}, {path, mask}});
        QVERIFY(error.startsWith(path));
        QCOMPARE(readFile(file), QByteArray("previous job"));
    }

    // A second process rewrites the list while this one keeps reading it. Each read must find
    // either the one-line job written here or a complete job of 2000 lines, and nothing in
    // between.
    void readerNeverSeesHalfAJob() {
        QTemporaryDir dir;
        const QString file = dir.filePath("delete.txt");
        // The list must exist before the helper starts, because the loop calls value() on every
        // read and counts one line as the old state.
        QVERIFY(writeJobFile(file, {{"/tmp/a", ""}}).isEmpty());
        QProcess writer;
        writer.start(testsupport::helperPath(), {"job-write", file, "400"});
        QVERIFY(writer.waitForStarted());
        int reads = 0;
        // The second condition forces at least one read even if the helper has already finished.
        while (writer.state() != QProcess::NotRunning || reads == 0) {
            const QList<Target> lines = readJobTargets(file).value();
            QVERIFY2(lines.size() == 1 || lines.size() == 2000, qPrintable(QString::number(lines.size())));
            if (lines.size() == 2000)
                QCOMPARE(lines.last(), (Target{"/tmp/some/longer/path/number/1999", "*.log"}));
            ++reads;
            // Waits at most a millisecond between reads. It also lets QProcess notice that the
            // helper has ended; with no event loop running, state() would otherwise not change and
            // the loop would not stop.
            writer.waitForFinished(1);
        }
        QCOMPARE(writer.exitCode(), 0);
    }

    void workerWords_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("autoClose");
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<QString>("jobFile");
        QTest::newRow("none") << QStringList{} << false << false << "";
        QTest::newRow("both") << QStringList{"autoclose", "permanent"} << true << true << "";
        // Unknown words are skipped, and a repeated word means the same as a single one.
        QTest::newRow("order and repetition")
            << QStringList{"permanent", "x", "permanent"} << false << true << "";
        QTest::newRow("letter case differs") << QStringList{"AutoClose", "PERMANENT"} << false << false << "";
        // Each argument is compared as a whole, so two words joined by a space in one argument are
        // neither of them.
        QTest::newRow("not whole") << QStringList{"autoclose permanent"} << false << false << "";
        // The path is everything after the equals sign, with its space kept, because it travels
        // inside a single argument.
        QTest::newRow("a job file") << QStringList{"--job=/s/jobs/job 1.txt", "permanent"} << false << true
                                    << "/s/jobs/job 1.txt";
    }
    void workerWords() {
        QFETCH(QStringList, args);
        QFETCH(bool, autoClose);
        QFETCH(bool, permanent);
        QFETCH(QString, jobFile);
        const WorkerOptions o = parseWorkerArguments(args);
        const DeletionMode mode = permanent ? DeletionMode::Permanent : DeletionMode::Trash;
        QCOMPARE(o.autoClose, autoClose);
        QCOMPARE(o.mode, mode);
        QCOMPARE(o.jobFile, jobFile);
        // Turns the options back into words and parses them again: whatever workerArguments
        // writes, parseWorkerArguments must read as the same options, or the worker would run in
        // another mode than the one chosen.
        const WorkerOptions again = parseWorkerArguments(workerArguments(o));
        QCOMPARE(again.autoClose, autoClose);
        QCOMPARE(again.mode, mode);
        QCOMPARE(again.jobFile, jobFile);
    }

    void wordsAreJoinedAutocloseFirst() {
        WorkerOptions both;
        both.autoClose = true;
        both.mode = DeletionMode::Permanent;
        QCOMPARE(workerArguments(both), (QStringList{"autoclose", "permanent"}));
        // Default options need no words, which fits the "none" row above: no arguments mean trash
        // mode without autoclose.
        QCOMPARE(workerArguments(WorkerOptions()), QStringList{});
    }

    // Each DELETE ALL hands its job to its own worker: a file of its own beside the remembered list,
    // private to the user, which the worker takes (its name gone) before anything else can.
    void jobIsHandedOverInAFileOfItsOwn() {
        QTemporaryDir dir;
        // The slash at the end is needed because the file name is appended directly to this
        // string.
        const QString settings = dir.path() + u'/';
        QStringList handed;
        for (const QString& path : {QStringLiteral("/data/first"), QStringLiteral("/data/second")}) {
            JobFileWriter writer(settings + "delete.txt");
            QVERIFY(writer.add({path, "*.log"}));
            QString error;
            const QString own = newHandedJobPath(settings, &error);
            QCOMPARE(error, QString());
            QVERIFY(own.startsWith(handedJobFolder(settings)));
            // One commit serves two files: the remembered delete.txt and the worker's own copy.
            // The second round replaces delete.txt but must leave the first handed file alone.
            QCOMPARE(writer.commit(own), QString());
            handed << own;
        }
        QVERIFY(handed[0] != handed[1]);
        // Qt's permission flags use one hex digit per class of user, so 0x0077 picks the bits for
        // group and others, all of which must be clear.
        QCOMPARE(QFileInfo(handedJobFolder(settings)).permissions() & 0x0077, QFileDevice::Permissions{});
        // The remembered list is the last job; each handed file is its own job.
        QCOMPARE(readJobTargets(settings + "delete.txt").value(), (QList<Target>{{"/data/second", "*.log"}}));
        for (int i = 0; i < 2; ++i) {
            // Taking the file removes its name but returns an open descriptor, and the job is
            // still readable through it. That is why the checks below find no file and yet read
            // its one target.
            const int fd = takeHandedJobFile(handed[i]);
            QVERIFY(fd >= 0);
            QVERIFY(!QFileInfo::exists(handed[i]));
            JobReader reader;
            QVERIFY(reader.open(fd));
            JobEntry entry;
            QVERIFY(reader.next(entry));
            QCOMPARE(entry.target, (Target{i == 0 ? "/data/first" : "/data/second", "*.log"}));
            QVERIFY(!reader.next(entry));
        }
        // Taken once: a second worker named the same file gets nothing.
        QCOMPARE(takeHandedJobFile(handed[0]), -1);
    }

    void handedJobMustBeTheUsersOwn_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link") << "link";
        QTest::newRow("writable by others") << "writable";
        QTest::newRow("another user's") << "foreign";
    }
    void handedJobMustBeTheUsersOwn() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString job = dir.filePath("job.txt");
        // The content is a well-formed job in all three cases, so a refusal can only come from the
        // kind of file, its permissions or its owner.
        writeFile(dir.filePath("real.txt"), "\xEF\xBB\xBF/victim|\r\n");
        if (kind == "link") {
            QVERIFY(QFile::link(dir.filePath("real.txt"), job));
        } else {
            writeFile(job, "\xEF\xBB\xBF/victim|\r\n");
            // Mode 0666 lets any user write, so someone else could have changed the list of what
            // to delete.
            if (kind == "writable")
                QVERIFY(::chmod(QFile::encodeName(job).constData(), 0666) == 0);
            else if (!testsupport::isRoot())
                QSKIP("needs root to give the file to another user");
            else
                QVERIFY(::chown(QFile::encodeName(job).constData(), 65534, 65534) == 0);
        }
        QCOMPARE(takeHandedJobFile(job), -1);
        // Refused files stay where they are, for whoever owns them.
        QVERIFY(QFileInfo(job).exists() || QFileInfo(job).isSymLink());
    }
};

QTEST_GUILESS_MAIN(TstJobFile)
#include "tst_jobfile.moc"
