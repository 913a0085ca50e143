/*
 * Checks how text files are decoded, how their encoding is detected, how text is split into lines
 * and how file names are escaped for a terminal. Most tests are tables of bytes and expected
 * results, run by a short function of the same name. Decoding is tried in two modes on the same
 * bytes: strict UTF-8 may refuse them, while detection has to produce text for each row. The
 * detector fed in pieces is held to the same answer as detectEncoding gives for the whole.
 */
#include "testsupport.h"
#include "textfile.h"

#include <QtTest>

using namespace sweepfold;

class TstTextFile : public QObject {
    Q_OBJECT
  private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // A break ends a line and does not separate two. An empty text therefore has no lines, a lone
    // break makes one empty line, and a final break adds nothing.
    void splitLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("one line without break") << "a" << QStringList{"a"};
        QTest::newRow("final break adds no line") << "a\r\n" << QStringList{"a"};
        QTest::newRow("CR LF, CR and LF") << "a\r\nb\rc\nd" << QStringList{"a", "b", "c", "d"};
        // Only CR followed by LF is a single break. Here the LF ends "a" and the CR ends an empty
        // line before "b".
        QTest::newRow("LF CR is two breaks") << "a\n\rb" << QStringList{"a", "", "b"};
        QTest::newRow("empty lines kept") << "\n\nx\n" << QStringList{"", "", "x"};
        QTest::newRow("lone break") << "\r\n" << QStringList{""};
    }
    void splitLines() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        // Qualified because the test slot of the same name hides the function inside the class.
        QCOMPARE(sweepfold::splitLines(text), lines);
    }

    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("strictOk");
        QTest::addColumn<QString>("detected");
        const QString accented = QStringLiteral("caf\u00e9 \u20ac");
        QTest::newRow("utf-8") << accented.toUtf8() << true << accented;
        QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBF") + accented.toUtf8() << true << accented;
        // In UTF-8 the byte E9 must be followed by continuation bytes, and a blank is none.
        // Detection falls back to Windows-1252, where E9 is é and 80 is the euro sign.
        QTest::newRow("windows-1252") << QByteArray("caf\xE9 \x80") << false << accented;
        // Windows-1252 assigns no character to 81. The byte is kept as the control character
        // U+0081 and not dropped or replaced.
        QTest::newRow("1252 unassigned byte") << QByteArray("a\x81") << false << QStringLiteral("a\u0081");
        QByteArray le("\xFF\xFE"), be("\xFE\xFF");
        // Both arrays already start with their byte-order mark. The euro sign, U+20AC, is added as
        // AC 20 to the first and as 20 AC to the second.
        for (QChar c : accented) {
            le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        }
        QTest::newRow("utf-16 le") << le << false << accented;
        QTest::newRow("utf-16 be") << be << false << accented;
        // C0 AF spells the slash, U+002F, in two bytes where one is enough. UTF-8 forbids such
        // long forms, so the bytes are read as Windows-1252.
        QTest::newRow("overlong utf-8 is not utf-8")
            << QByteArray("\xC0\xAF") << false << QStringLiteral("\u00C0\u00AF");
        // ED A0 80 would encode U+D800, half of a surrogate pair, which is not valid UTF-8 either.
        QTest::newRow("encoded surrogate is not utf-8")
            << QByteArray("\xED\xA0\x80") << false << QStringLiteral("\u00ED\u00A0\u20AC");
    }
    void decode() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, strictOk);
        QFETCH(QString, detected);
        QCOMPARE(decodeText(bytes, TextDecoding::StrictUtf8).has_value(), strictOk);
        QCOMPARE(decodeText(bytes, TextDecoding::Detect).value(), detected);
    }

    // A file judged a piece at a time, wherever the pieces are cut (through a character, a byte-order
    // mark or a UTF-16 unit), is judged as when read whole.
    void encodingOfAFileInPieces_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        // Holds characters of two, three and four bytes in UTF-8, so that the cuts fall inside
        // each length.
        const QString text = QStringLiteral("Caf\u00e9 \u4e2d\u6587 \U0001F600 end");
        QTest::newRow("utf-8") << text.toUtf8() << int(TextEncoding::Utf8);
        QTest::newRow("utf-8 with mark")
            << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << int(TextEncoding::Utf8);
        // The mark does not settle the matter: the C3 at the end lacks its second byte, so the
        // file is not UTF-8.
        QTest::newRow("invalid after a mark")
            << QByteArray("\xEF\xBB\xBF") + "ab\xC3" << int(TextEncoding::Windows1252);
        // E4 B8 begins a three-byte character. That the third byte is missing can be known only
        // when the detector is asked, after the last piece.
        QTest::newRow("a cut-off character at the end")
            << text.toUtf8() + "\xE4\xB8" << int(TextEncoding::Windows1252);
        // The literal is split because b is a hexadecimal digit and would otherwise become part of
        // the last escape.
        QTest::newRow("stray continuation bytes") << QByteArray("a\x80\x80\x80\x80\x80"
                                                                "b")
                                                  << int(TextEncoding::Windows1252);
        QTest::newRow("windows-1252") << QByteArray("caf\xE9 \x80") << int(TextEncoding::Windows1252);
        // Without a mark only the zero bytes give UTF-16 away: they are the second byte of each
        // pair in le and the first in be. Checking for valid UTF-8 would not help, since zero
        // bytes are allowed there.
        QByteArray le, be;
        for (const QChar c : QStringLiteral("a list\r\n")) {
            le += char(c.unicode() & 0xFF);
            le += char(c.unicode() >> 8);
            be += char(c.unicode() >> 8);
            be += char(c.unicode() & 0xFF);
        }
        QTest::newRow("utf-16 le, no mark") << le << int(TextEncoding::Utf16LE);
        QTest::newRow("utf-16 be, no mark") << be << int(TextEncoding::Utf16BE);
        QTest::newRow("utf-16 le mark") << QByteArray("\xFF\xFE") + le << int(TextEncoding::Utf16LE);
    }
    void encodingOfAFileInPieces() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        QCOMPARE(int(detectEncoding(bytes)), encoding);
        // The first cut visits each position, both ends included, and the second moves on from it
        // in steps of three. Pieces may be empty: with both cuts at 0 the detector gets two empty
        // pieces and then the whole file. Each split needs a fresh detector, because add() builds
        // on what came before.
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
            for (qsizetype second = cut; second <= bytes.size(); second += 3) {
                EncodingDetector detector;
                detector.add(QByteArrayView(bytes).first(cut));
                detector.add(QByteArrayView(bytes).sliced(cut, second - cut));
                detector.add(QByteArrayView(bytes).sliced(second));
                QVERIFY2(int(detector.encoding()) == encoding,
                         qPrintable(QStringLiteral("cut at %1, %2").arg(cut).arg(second)));
            }
        }
    }

    void readsFilesAndReportsMissingOnes() {
        QTemporaryDir dir;
        const QString path = dir.filePath("t.txt");
        testsupport::writeFile(path, QByteArray("\xEF\xBB\xBFline1\r\nline2\r\n"));
        // The byte-order mark is dropped, while the CR LF breaks stay as they are in the file.
        QCOMPARE(readTextFile(path, TextDecoding::StrictUtf8).value(), QStringLiteral("line1\r\nline2\r\n"));
        QVERIFY(!readTextFile(dir.filePath("missing"), TextDecoding::Detect));
        QVERIFY(!readTextFile(dir.filePath("missing"), TextDecoding::Detect));
        testsupport::writeFile(path, QByteArray("\xE9t\xE9"));
        QCOMPARE(readTextFile(path, TextDecoding::Detect).value(), QStringLiteral("\u00e9t\u00e9"));
    }

    // What a terminal shows of a name: nothing in it acts as a command or breaks the line.
    void escapedBytes_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain and accented") << QByteArray("caf\xC3\xA9.txt") << QByteArray("caf\xC3\xA9.txt");
        // ESC ] 0 ; up to BEL sets the window title in many terminals. With both control bytes
        // escaped, the rest is harmless plain text.
        QTest::newRow("title escape") << QByteArray("a\x1B]0;owned\x07") << QByteArray("a\\x1B]0;owned\\x07");
        QTest::newRow("line break and tab") << QByteArray("b\nc\td") << QByteArray("b\\x0Ac\\x09d");
        // C2 9B is UTF-8 for U+009B, which some terminals take for ESC [, so that 2J behind it
        // would clear the screen. The character is shown by its code, as \x9B, and not as its two
        // bytes.
        QTest::newRow("DEL and C1") << QByteArray("\x7F\xC2\x9B"
                                                  "2J")
                                    << QByteArray("\\x7F\\x9B2J");
        // Only the byte that fails is escaped. C3 needs a continuation byte and "(" is none, so
        // "(" is then shown as itself.
        QTest::newRow("bytes that are no UTF-8") << QByteArray("x\xFF\xC3(") << QByteArray("x\\xFF\\xC3(");
        QTest::newRow("cut short at the end") << QByteArray("y\xE2\x82") << QByteArray("y\\xE2\\x82");
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << QByteArray("\xF0\x9F\x98\x80");
    }
    void escapedBytes() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, shown);
        QCOMPARE(sweepfold::escapedBytes(name), shown);
    }
};

QTEST_GUILESS_MAIN(TstTextFile)
#include "tst_textfile.moc"
