/*
 * Checks the list of targets, each a path with a mask, and the helpers that turn typed, pasted or
 * environment text into such paths. Tables in the _data slots feed the slot of the same name one
 * row at a time, and rows() flattens a list to "path|mask" strings so that whole lists can be
 * compared. The later tests run longer sequences on one model, because duplicate detection has to
 * stay right through removals, edits and clearing. Added targets are in the list at once but reach
 * views only from the event loop or before the next removal, so targets() and rowCount() can
 * differ in between.
 */
#include "pathrecognition.h"
#include "targetlist.h"
#include "testsupport.h"

#include <QtTest>

using namespace sweepfold;

class TstTargetList : public QObject {
    Q_OBJECT

    static QStringList rows(const TargetListModel& m) {
        // Reads targets() and not the model's rows, so targets that have not yet been announced to
        // views are included.
        QStringList out;
        for (const Target& t : m.targets())
            out << t.path + u'|' + t.mask;
        return out;
    }

  private slots:
    // Qt forgets this setting when a test function ends, so it is set in init(), which runs before
    // each one and each data row, and not once in initTestCase(). The pattern matches every
    // message, so any warning fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void addTarget_data() {
        QTest::addColumn<QStringList>("existing"); // "path|mask" rows already there
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("result");
        QTest::newRow("trailing slash dropped")
            << QStringList{} << "/data/"
            << "*.log" << QStringList{"/data|*.log"} << int(AddResult::Added);
        // Runs of slashes shrink to one and the last one goes: "//data//x//" becomes "/data/x".
        QTest::newRow("repeated slashes folded") << QStringList{} << "//data//x//"
                                                 << "" << QStringList{"/data/x|"} << int(AddResult::Added);
        // Dropping the trailing slash must stop here, or the root would become an empty path,
        // which is refused.
        QTest::newRow("root stays root") << QStringList{} << "/"
                                         << "*.tmp" << QStringList{"/|*.tmp"} << int(AddResult::Added);
        // Path and mask together make a duplicate, so a known path may appear again with another
        // mask.
        QTest::newRow("known path, other mask")
            << QStringList{"/tmp|*.tmp"} << "/tmp/"
            << "*.log" << QStringList{"/tmp|*.tmp", "/tmp|*.log"} << int(AddResult::Added);
        // The comparison comes after the folding: "/tmp//x//" is first "/tmp/x", which is then
        // found with the same mask.
        QTest::newRow("known path and mask, spelled otherwise")
            << QStringList{"/tmp/x|*.log"} << "/tmp//x//"
            << "*.log" << QStringList{"/tmp/x|*.log"} << int(AddResult::AlreadyListed);
        QTest::newRow("comparison is case-sensitive")
            << QStringList{"/Tmp|"} << "/tmp"
            << "" << QStringList{"/Tmp|", "/tmp|"} << int(AddResult::Added);
        QTest::newRow("empty path refused") << QStringList{} << ""
                                            << "*" << QStringList{} << int(AddResult::Refused);
        QTest::newRow("NUL refused") << QStringList{} << QStringLiteral("/a") + QChar(0) << ""
                                     << QStringList{} << int(AddResult::Refused);
        // Half of a surrogate pair has no valid UTF-8 form, so such a string could not name a file
        // faithfully.
        QTest::newRow("lone surrogate refused") << QStringList{} << QStringLiteral("/a") + QChar(0xDC00) << ""
                                                << QStringList{} << int(AddResult::Refused);
        QTest::newRow("NUL in the mask refused") << QStringList{} << "/a" << QStringLiteral("*") + QChar(0)
                                                 << QStringList{} << int(AddResult::Refused);
        QTest::newRow("line break refused") << QStringList{} << "/a\nb"
                                            << "" << QStringList{} << int(AddResult::Refused);
        QTest::newRow("carriage return refused") << QStringList{} << "/a\rb"
                                                 << "" << QStringList{} << int(AddResult::Refused);
        QTest::newRow("ending in /. refused") << QStringList{} << "/data/."
                                              << "" << QStringList{} << int(AddResult::Refused);
        // The trailing slash does not hide the "..": the last component counts, whether or not a
        // slash follows it.
        QTest::newRow("ending in /../ refused") << QStringList{} << "/data/sub/../"
                                                << "*" << QStringList{} << int(AddResult::Refused);
        // Only a last component that is exactly "." or ".." is refused; "..hidden" is an ordinary
        // name.
        QTest::newRow("a name beginning with a dot")
            << QStringList{} << "/data/..hidden"
            << "" << QStringList{"/data/..hidden|"} << int(AddResult::Added);
    }
    void addTarget() {
        QFETCH(QStringList, existing);
        QFETCH(QString, path);
        QFETCH(QString, mask);
        QFETCH(QStringList, after);
        QFETCH(int, result);
        TargetListModel m;
        // The starting rows go in through appendRaw(), which does not turn duplicates away. Each
        // is cut at its first bar, so "/Tmp|" gives the path "/Tmp" and an empty mask, and a path
        // in this table cannot hold a bar.
        for (const QString& e : existing)
            m.appendRaw({{e.section(u'|', 0, 0), e.section(u'|', 1)}});
        QCOMPARE(int(m.addTarget(path, mask)), result);
        // Compared for refused and already listed targets too: these must leave the list as it
        // was.
        QCOMPARE(rows(m), after);
    }

    void addCsvLine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("row");
        QTest::newRow("quoted path with comma") << "\"/A, B\",\"*.txt\""
                                                << ","
                                                << "/A, B|*.txt";
        // A quoted line reads the same whichever separator the reader's locale uses.
        QTest::newRow("quoted comma line under semicolon") << "\"/A, B\",\"*.txt\""
                                                           << ";"
                                                           << "/A, B|*.txt";
        QTest::newRow("quoted semicolon line under comma") << "\"/A; B\";\"*.txt\""
                                                           << ","
                                                           << "/A; B|*.txt";
        // The first field is the path and the second the mask; further fields are dropped.
        QTest::newRow("fields beyond the second") << "/A,*.txt,extra"
                                                  << ","
                                                  << "/A|*.txt";
        QTest::newRow("path only") << "/A"
                                   << ","
                                   << "/A|";
        QTest::newRow("trailing separator") << "/A,"
                                            << ","
                                            << "/A|";
        QTest::newRow("blanks stay") << " /A , *.x"
                                     << ","
                                     << " /A | *.x";
        // The closing "" leaves a quote at the end, and one trailing quote is always taken off.
        QTest::newRow("doubled quotes") << "\"/say \"\"hi\"\"\",*"
                                        << ","
                                        << "/say \"hi|*";
        // Without a closing quote the comma belongs to the path, and no field is left for the
        // mask.
        QTest::newRow("unclosed quote runs to the end") << "\"/A,B"
                                                        << ","
                                                        << "/A,B|";
        // The closing quote ends the field even without a separator: the line splits into "/A",
        // "x" and "*.y", so "x" becomes the mask and "*.y" is dropped as a third field.
        QTest::newRow("text after closing quote is a field") << "\"/A\"x,*.y"
                                                             << ","
                                                             << "/A|x";
        QTest::newRow("empty line is no target") << ""
                                                 << ","
                                                 << "";
        QTest::newRow("trailing slash through addTarget") << "/data/;*.log"
                                                          << ";"
                                                          << "/data|*.log";
    }
    void addCsvLine() {
        QFETCH(QString, line);
        QFETCH(QString, separator);
        QFETCH(QString, row);
        TargetListModel m;
        m.addCsvLine(line, separator.at(0));
        // An empty expected row stands for an empty list, not for a list holding one empty string.
        QCOMPARE(rows(m), row.isEmpty() ? QStringList{} : QStringList{row});
    }

    void splitFields_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("one") << "a" << QStringList{"a"};
        // Outside quotes, n separators give n + 1 fields, so "a," ends in an empty one. The empty
        // line is the exception and gives no field at all.
        QTest::newRow("trailing separator adds empty") << "a," << QStringList{"a", ""};
        QTest::newRow("only a separator") << "," << QStringList{"", ""};
        QTest::newRow("quoted then plain") << "\"a,b\",c" << QStringList{"a,b", "c"};
    }
    void splitFields() {
        QFETCH(QString, line);
        QFETCH(QStringList, fields);
        QCOMPARE(splitDelimitedLine(line, u','), fields);
    }

    void removingAndEditingKeepTheIndex() {
        TargetListModel m;
        for (int i = 0; i < 10; ++i)
            m.addTarget(QStringLiteral("/p%1").arg(i), QString());
        // The rows are out of order and 1 is named twice. All numbers refer to the list before the
        // call, so exactly /p1, /p2, /p7 and /p9 must go.
        m.removeRowsAt({7, 1, 2, 9, 1});
        QCOMPARE(rows(m), (QStringList{"/p0|", "/p3|", "/p4|", "/p5|", "/p6|", "/p8|"}));
        QCOMPARE(m.addTarget("/p1", ""), AddResult::Added);
        QCOMPARE(m.addTarget("/p3", ""), AddResult::AlreadyListed);
        // Row 1 is /p3 by now. The edit must take /p3 out of the index and put /q in, which the
        // next two calls show.
        m.setTarget(1, {"/q", "*"});
        QCOMPARE(m.addTarget("/p3", ""), AddResult::Added);
        QCOMPARE(m.addTarget("/q", "*"), AddResult::AlreadyListed);
        // A duplicate from the remembered list: the path stays known until both rows are gone.
        m.appendRaw({{"/dup", ""}, {"/dup", "x"}});
        // Takes away only the last row, "/dup" with mask "x"; the row with the empty mask remains
        // and must still be found.
        m.removeRowsAt({int(m.targets().size()) - 1});
        QCOMPARE(m.addTarget("/dup", ""), AddResult::AlreadyListed);
        m.clear();
        QCOMPARE(m.rowCount(), 0);
        QCOMPARE(m.addTarget("/dup", ""), AddResult::Added);
    }

    void longListMatchesAPlainList() {
        // Past the growth of the path index, the one-pass removal of a scattered selection and the
        // reclaiming of bytes that edits left behind, the list holds what a plain list would.
        TargetListModel m;
        QList<Target> plain;
        const QString filler(40, u'x');
        for (int i = 0; i < 40000; ++i) {
            // Every third target, from i = 0 on, has an empty mask; the others have "*.log".
            const Target t{QStringLiteral("/data/%1/%2").arg(filler).arg(i), i % 3 ? "*.log" : ""};
            QCOMPARE(m.addTarget(t.path, t.mask), AddResult::Added);
            plain.append(t);
        }
        QList<int> scattered;
        // Steps down from 39999 to 0, prepending, so the list is ascending: 13334 rows, just those
        // with an empty mask. 26666 rows remain.
        for (int i = plain.size() - 1; i >= 0; i -= 3)
            scattered.prepend(i);
        QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
        m.removeRowsAt(scattered);
        // One reset instead of a separate removal signal for each of the scattered runs.
        QCOMPARE(reset.size(), 1);
        // Removes from the back so that the lower row numbers still to come stay valid.
        for (qsizetype k = scattered.size() - 1; k >= 0; --k)
            plain.removeAt(scattered[k]);
        // Each round lengthens every path by one character, so each remaining row is replaced
        // twice and ends in "ee".
        for (int round = 0; round < 2; ++round)
            for (int r = 0; r < plain.size(); ++r) {
                plain[r].path += u'e';
                m.setTarget(r, plain[r]);
            }
        QCOMPARE(m.targets().toList(), plain);
        QCOMPARE(m.rowCount(), int(plain.size()));
        for (int r = 0; r < plain.size(); r += 997)
            QCOMPARE(m.addTarget(plain[r].path, plain[r].mask), AddResult::AlreadyListed);
        QCOMPARE(m.addTarget(plain.last().path, plain.last().mask), AddResult::AlreadyListed);
        // The target of i = 2 now ends in "/2ee" and has the mask "*.log", so this pair is new.
        QCOMPARE(m.addTarget(QStringLiteral("/data/%1/2").arg(filler), ""), AddResult::Added);
    }

    void viewsLearnOfAddedRowsInOneBatch() {
        TargetListModel m;
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        m.addTarget("/a", "");
        m.addTarget("/b", "");
        m.addTarget("/c", "");
        QCOMPARE(m.targets().size(), 3);
        // The three targets are stored, but no view has been told of them yet, so the model still
        // reports no rows.
        QCOMPARE(m.rowCount(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(m.rowCount(), 3);
        QCOMPARE(inserted.size(), 1);
        // Argument 2 of rowsInserted is the last row: a single signal covers rows 0 to 2.
        QCOMPARE(inserted[0].at(2).toInt(), 2);
        m.addTarget("/d", "");
        m.removeRowsAt({0}); // a change of rows announces what is pending first
        // /d is announced as the fourth row, then /a goes: 3 + 1 - 1 = 3, with /d in row 2.
        QCOMPARE(m.rowCount(), 3);
        QCOMPARE(m.data(m.index(2, 0), Qt::DisplayRole).toString(), QStringLiteral("/d"));
    }

    void environmentVariables_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("result");
        QTest::newRow("upper") << "%SWTMP%/old"
                               << "/tmp/sw/old";
        QTest::newRow("lower") << "%swtmp%/old"
                               << "/tmp/sw/old";
        QTest::newRow("mixed") << "%SwTmp%/old"
                               << "/tmp/sw/old";
        QTest::newRow("two variables") << "%SWTMP%/x/%SWHOME%"
                                       << "/tmp/sw/x/home";
        // The percent sign that closes the first name must not also open the next one.
        QTest::newRow("twice") << "%SWTMP%%SWTMP%"
                               << "/tmp/sw/tmp/sw";
        QTest::newRow("unknown stays") << "%NOSUCHVARIABLE%/x"
                                       << "%NOSUCHVARIABLE%/x";
        QTest::newRow("lone percent") << "/a%b"
                                      << "/a%b";
        QTest::newRow("empty") << ""
                               << "";
        // The value contains its own name. Searching the inserted text again would find %LOOP%
        // each time and never end.
        QTest::newRow("replacement not searched again") << "%LOOP%"
                                                        << "%LOOP%x";
    }
    void environmentVariables() {
        QFETCH(QString, path);
        QFETCH(QString, result);
        // Names and values are parallel lists, matched by position: SWHOME stands for "home".
        // Values are inserted as they are, without a check that they are folders.
        const EnvironmentFolders env{{"SWTMP", "SWHOME", "LOOP"}, {"/tmp/sw", "home", "%LOOP%x"}};
        QCOMPARE(expandVariablesInPath(path, env), result);
    }

    void environmentTableAndNetworkDrives() {
        QTemporaryDir dir;
        const EnvironmentFolders env = findEnvironmentFolders(
            {"SWDIR=" + dir.path() + "/", "SWWORD=hello", "SWEMPTY=", "NOEQUALS", "=hidden=" + dir.path(),
             "SWROOT=/", "SWFILE=" + QStringLiteral(SWEEPFOLD_SOURCE_DIR "/CMakeLists.txt")});
        // Only entries with a name and an existing folder as value are kept, in their given order.
        // "=hidden=" has a folder but no name, and SWFILE exists but is a file. The slash after
        // SWDIR's folder is dropped, while the root keeps its own.
        QCOMPARE(env.names, (QStringList{"SWDIR", "SWROOT"}));
        QCOMPARE(env.values, (QStringList{dir.path(), "/"}));
        QCOMPARE(expandVariablesInPath("%swdir%/x", env), dir.path() + "/x");
        QCOMPARE(expandVariablesInPath("/y", env), "/y");
        // The menu: sorted without regard to case, without the folders that follow the shell around.
        const EnvironmentFolders shell =
            findEnvironmentFolders({"XDG_B=/", "PWD=/", "home=/", "OLDPWD=/", "Apps=/", "XDG_A=/"});
        // With case regarded, "home" would come after both XDG names; PWD and OLDPWD are left out.
        QCOMPARE(menuEnvironmentFolders(shell).names, (QStringList{"Apps", "home", "XDG_A", "XDG_B"}));
        for (const QString path : {"Z:/data", "//server/share", ""})
            QCOMPARE(resolveNetworkDrive(path), path);
    }
};

// No GUI application is needed, but a QCoreApplication is: the batching test runs its event loop
// to have added rows announced.
QTEST_GUILESS_MAIN(TstTargetList)
#include "tst_targetlist.moc"
