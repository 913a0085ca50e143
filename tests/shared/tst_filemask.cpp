/*
 * Pins down how FileMask compares a mask with a whole path, which masks it refuses, and how it
 * treats bytes that are not UTF-8. matching and invalidMasks run once for each row of their _data
 * tables, so a new rule usually needs only a new row. Each run builds a fresh FileMask, so no
 * state passes from one row to the next. A valid mask is asked for matches, while a refused one
 * must say so through isValid and match nothing.
 */
#include "filemask.h"

#include <QtTest>

using namespace sweepfold;

class TstFileMask : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test forgets this setting when a test function ends, so it is set again before each one;
    // any warning, Qt's own included, then fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void matching_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("match");
        QTest::newRow("star crosses folders") << "*.log"
                                              << "/data/sub/deep/x.log" << true;
        // The mask is tied to both ends of the path: it wants an a first, but the path starts with
        // a slash.
        QTest::newRow("whole path must match") << "a*.txt"
                                               << "/data/a1.txt" << false;
        QTest::newRow("folder name is part of the path") << "*a*.txt"
                                                         << "/data/x.txt" << true;
        QTest::newRow("suffix must be at the end") << "*.log"
                                                   << "/data/x.log.bak" << false;
        QTest::newRow("star matches empty") << "/d/*x"
                                            << "/d/x" << true;
        QTest::newRow("*.* needs a dot somewhere") << "*.*"
                                                   << "/data/readme" << false;
        QTest::newRow("*.* dot in a folder counts") << "*.*"
                                                    << "/da.ta/readme" << true;
        QTest::newRow("question mark one character") << "/d/?.txt"
                                                     << "/d/ab.txt" << false;
        QTest::newRow("question mark") << "/d/??.txt"
                                       << "/d/ab.txt" << true;
        QTest::newRow("question mark after star dropped") << "*?x"
                                                          << "/x" << true;
        // This question mark follows a letter, so it still needs one character, and nothing comes
        // after the a in /ba.
        QTest::newRow("only directly after star") << "*a?"
                                                  << "/ba" << false;
        QTest::newRow("question mark counts characters, not bytes") << "/d/?"
                                                                    << "/d/\u00e9" << true;
        QTest::newRow("ascii case folding") << "*.LOG"
                                            << "/d/X.log" << true;
        QTest::newRow("no folding beyond ascii") << "*\u00c9"
                                                 << "/d/\u00e9" << false;
        QTest::newRow("set") << "*[abc].txt"
                             << "/d/b.txt" << true;
        QTest::newRow("set misses") << "*[abc].txt"
                                    << "/d/d.txt" << false;
        QTest::newRow("range") << "*[0-9].txt"
                               << "/d/5.txt" << true;
        QTest::newRow("range folds case") << "*[A-C].txt"
                                          << "/d/b.txt" << true;
        // The set ends up empty but the mask stays valid, unlike *[] in invalidMasks, which is
        // refused.
        QTest::newRow("reversed range adds nothing") << "*[9-0].txt"
                                                     << "/d/5.txt" << false;
        QTest::newRow("negated set") << "*[!0-9].txt"
                                     << "/d/a.txt" << true;
        QTest::newRow("negated set misses") << "*[!0-9].txt"
                                            << "/d/5.txt" << false;
        QTest::newRow("trailing dash is literal") << "*[a-].txt"
                                                  << "/d/-.txt" << true;
        QTest::newRow("star in set is literal") << "*[*].txt"
                                                << "/d/*.txt" << true;
        QTest::newRow("suffix longer than the path") << "*.log"
                                                     << "log" << false;
        // The two accented letters take two bytes each, so the path has 9 characters but 11 bytes;
        // the suffix must be found, with case folded, whichever way it is counted.
        QTest::newRow("suffix after multi-byte characters") << "*.LOG"
                                                            << "/d/\u00e9\u00e9.Log" << true;
        QTest::newRow("non-ascii suffix") << "*\u00e9"
                                          << "/d/caf\u00e9" << true;
        QTest::newRow("star alone") << "*"
                                    << "/anything/at/all" << true;
        QTest::newRow("star alone, empty path") << "*"
                                                << "" << true;
        QTest::newRow("many stars backtrack") << "*a*b*c*d"
                                              << "/xaxbxcxd" << true;
        // The stars can reach a, b and c, but no d is left for the end of the mask.
        QTest::newRow("many stars fail") << "*a*b*c*d"
                                         << "/xaxbxcx" << false;
    }
    void matching() {
        QFETCH(QString, mask);
        QFETCH(QString, path);
        QFETCH(bool, match);
        const FileMask m(mask);
        // An invalid mask matches nothing, so without this check a row that expects false could
        // pass for the wrong reason.
        QVERIFY2(m.isValid(), qPrintable(m.error()));
        QCOMPARE(m.matches(path), match);
    }

    // The path goes in as a std::string_view because a QString holds UTF-16 and could not carry
    // the lone byte unchanged.
    void rawBytesAreCharacters() {
        // "/d/\xff" is not UTF-8; the byte is one character that only wildcards match.
        const std::string path = "/d/\xff.log";
        QVERIFY(FileMask("*.log").matches(std::string_view(path)));
        QVERIFY(FileMask("/d/?.log").matches(std::string_view(path)));
        QVERIFY(!FileMask("/d/??.log").matches(std::string_view(path)));
    }

    void invalidMasks_data() {
        QTest::addColumn<QString>("mask");
        QTest::newRow("unclosed set") << "*[abc";
        QTest::newRow("empty set") << "*[]";
        QTest::newRow("empty negated set") << "*[!]";
        // A dash is literal only at the end of a set, as in *[a-]; at the start it makes the mask
        // invalid.
        QTest::newRow("dash without start") << "*[-a]";
        QTest::newRow("31 star groups") << QString("*a").repeated(31);
    }
    void invalidMasks() {
        QFETCH(QString, mask);
        const FileMask m(mask);
        QVERIFY(!m.isValid());
        QVERIFY(!m.matches(QStringLiteral("/anything")));
    }

    // Thirty groups is the upper limit: invalidMasks has the same pattern with 31 and expects it
    // to be refused.
    void thirtyStarGroupsAreFine() {
        QVERIFY(FileMask(QString("*a").repeated(30)).isValid());
        QVERIFY(FileMask(QStringLiteral("***")).isValid());
    }
};

QTEST_GUILESS_MAIN(TstFileMask)
#include "tst_filemask.moc"
