/*
 * Checks the version record that programs carry in their executable file: reading it from built
 * programs, the running program's own identity, and the errors for files without one. Each test
 * compares the strings or the version formatted from fileVersionMS with fixed values, so these
 * must follow when a program's version changes. The test program itself carries a record, which
 * ownIdentityIsTheBuiltInRecord reads both from memory and from the file.
 */
#include "appidentity.h"
#include "testsupport.h"
#include "versioninfo.h"

#include <QtTest>

using namespace sweepfold;

class TstVersionInfo : public QObject {
    Q_OBJECT
  private slots:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void builtPrograms_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("fileVersion");
        QTest::newRow("purgedesk") << "purgedesk"
                                   << "1.8"
                                   << "1.8.0.0";
        QTest::newRow("delete") << "delete"
                                << "0.0"
                                << "0.0.0.0";
    }
    void builtPrograms() {
        QFETCH(QString, program);
        QFETCH(QString, version);
        QFETCH(QString, fileVersion);
        const QString path = testsupport::binDir() + u'/' + program;
        const auto record = readVersionRecord(path);
        QVERIFY(record);
        const VersionStrings* data = &record->strings;
        QCOMPARE(data->companyName, QStringLiteral("KESTOVA"));
        QCOMPARE(data->productName, QStringLiteral("Sweepfold"));
        QCOMPARE(data->fileVersion, fileVersion);
        // The program's file name doubles as the expected original name, so renaming a target
        // without its record fails here.
        QCOMPARE(data->originalFileName, program);
        QVERIFY(!data->comments.isEmpty());
        QVERIFY(data->legalTrademarks.isEmpty());
        QCOMPARE(formatAppVersion(record->fileVersionMS), version);
    }

    // The running program knows itself from the record it was built with, the same bytes its note
    // holds, without reading its file.
    void ownIdentityIsTheBuiltInRecord() {
        const AppIdentity id = ownAppIdentity();
        QCOMPARE(id.company, QStringLiteral("KESTOVA"));
        QCOMPARE(id.product, QStringLiteral("Sweepfold"));
        QCOMPARE(id.title, QStringLiteral("KESTOVA - Sweepfold"));
        QCOMPARE(id.version, QStringLiteral("3.1"));
        // Reads the file of this very test program, to show that the record on disk and the
        // identity in memory agree on the version.
        const auto note = readVersionRecord(QCoreApplication::applicationFilePath());
        QVERIFY(note);
        QCOMPARE(formatAppVersion(note->fileVersionMS), id.version);
    }

    void recordWithoutComments() {
        // A record may lack the comments. That gives an empty string, and the other fields are
        // still read.
        const auto record =
            readVersionRecord(testsupport::testBinDir() + QStringLiteral("/version_nocomments"));
        QVERIFY(record);
        QVERIFY(record->strings.comments.isEmpty());
        QCOMPARE(record->strings.companyName, QStringLiteral("KESTOVA"));
        QCOMPARE(record->strings.internalName, QStringLiteral("version_nocomments"));
        QCOMPARE(formatAppVersion(record->fileVersionMS), QStringLiteral("2.5"));
    }

    void filesWithoutRecordFail_data() {
        // Two kinds of failure are kept apart: ENODATA for a file that can be read but holds no
        // record, whether it is a program or plain text, and ENOENT for a file that does not
        // exist.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("code");
        QTest::newRow("program without record") << testsupport::helperPath() << ENODATA;
        QTest::newRow("text file") << QStringLiteral(SWEEPFOLD_SOURCE_DIR "/CMakeLists.txt") << ENODATA;
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/purgedesk") << ENOENT;
    }
    void filesWithoutRecordFail() {
        QFETCH(QString, path);
        QFETCH(int, code);
        // Passing an error object is optional; the tests above leave it out and look only at the
        // result.
        VersionError error;
        QVERIFY(!readVersionRecord(path, &error));
        QCOMPARE(error.code, code);
        QVERIFY(!error.message.isEmpty());
    }

    void unreadableFixedVersionGivesAllOnes() {
        // Without a value both halves are shown as 0xFFFF, which is 65535.
        QCOMPARE(formatAppVersion(std::nullopt), QStringLiteral("65535.65535"));
        // The upper 16 bits are the major and the lower 16 the minor number: 0x0001 and 0x0008
        // give 1.8.
        QCOMPARE(formatAppVersion(0x00010008u), QStringLiteral("1.8"));
    }
};

QTEST_GUILESS_MAIN(TstVersionInfo)
#include "tst_versioninfo.moc"
