// Replays the kept fuzz corpus through the fuzz entry points, and the inputs that once found faults
// through the entry points where they did harm, so that a fault once mended stays mended.
#include "fuzztargets.h"
#include "jobfile.h"
#include "listfiles.h"
#include "settings.h"
#include "targetlist.h"
#include "testsupport.h"
#include "textfile.h"
#include "versioninfo.h"

#include <QDirIterator>
#include <QtTest>

using namespace sweepfold;

namespace {
QString fuzzFolder() {
    return QStringLiteral(SWEEPFOLD_SOURCE_DIR "/fuzz");
}
QByteArray finding(const char* name) {
    return testsupport::readFile(fuzzFolder() + "/findings/" + QLatin1String(name));
}
} // namespace

class TstFuzzReplay : public QObject {
    Q_OBJECT
  private slots:
    void corpus_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("file");
        int rows = 0;
        for (const auto& t : fuzz::kTargets) {
            QDirIterator it(fuzzFolder() + "/corpus/" + QLatin1String(t.name), QDir::Files);
            while (it.hasNext()) {
                const QString file = it.next();
                QTest::addRow("%s/%s", t.name, qPrintable(QFileInfo(file).fileName())) << t.name << file;
                ++rows;
            }
        }
        // Every target has a corpus; every finding is replayed through every target too.
        QVERIFY(rows >= int(std::size(fuzz::kTargets)));
        QDirIterator findings(fuzzFolder() + "/findings", QDir::Files);
        while (findings.hasNext()) {
            const QString file = findings.next();
            for (const auto& t : fuzz::kTargets)
                QTest::addRow("%s/finding %s", t.name, qPrintable(QFileInfo(file).fileName()))
                    << t.name << file;
        }
    }
    void corpus() {
        QFETCH(QString, target);
        QFETCH(QString, file);
        for (const auto& t : fuzz::kTargets)
            if (target == QLatin1String(t.name)) {
                const QString problem = t.run(testsupport::readFile(file));
                QVERIFY2(problem.isEmpty(), qPrintable(problem));
            }
    }

    // Lists as purgedesk loads them: no target may hold NUL or half a surrogate pair, and a UTF-16 list
    // without a byte-order mark reads as the text it is.
    void listFindings_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<Target>>("targets");
        QTest::newRow("NUL in a path") << "list-nul-in-path.txt" << QList<Target>{};
        QTest::newRow("UTF-16 without a byte-order mark")
            << "list-utf16le-no-bom.csv" << QList<Target>{{"/srv/sweepfold-test/safe", "*.zzq"}};
        QTest::newRow("lone surrogate") << "list-utf16-lone-surrogate.txt" << QList<Target>{};
    }
    void listFindings() {
        QFETCH(QString, name);
        QFETCH(QList<Target>, targets);
        TargetListModel model;
        // The reading purgedesk does: line by line from the file into the list.
        QVERIFY(readListFileInto(model, fuzzFolder() + "/findings/" + name, u',', isCsvFileName(name)).read);
        QCOMPARE(model.targets().toList(), targets);
    }

    // Both programs read delete.txt by one rule, and a U+FEFF that is part of a path or mask stays.
    void jobFileFindings() {
        const QList<JobEntry> twoMarks =
            testsupport::readJobEntries(finding("jobfile-two-byte-order-marks.txt"));
        QCOMPARE(twoMarks.size(), 1);
        QCOMPARE(twoMarks[0].target, (Target{QString(QChar(0xFEFF)), QString()}));
        const QList<JobEntry> piece = testsupport::readJobEntries(finding("jobfile-feff-starts-a-piece.txt"));
        QCOMPARE(piece.size(), 2);
        QCOMPARE(piece[0].target, (Target{"/a/a/bb", QChar(0xFEFF) + QStringLiteral("/*")}));
        QCOMPARE(piece[1].target, (Target{".", ""}));
    }

    void settingsAndVersionFindings() {
        QCOMPARE(SettingsIni::parseInteger(QString::fromUtf8(finding("settings-integer-dollar-plus.txt")), 5),
                 5);
        for (const char* name : {"version-record-shoff-wrap-a.elf", "version-record-shoff-wrap-b.elf"}) {
            VersionError error;
            QVERIFY(!parseVersionRecord(finding(name), name, &error));
            QCOMPARE(error.code, ENODATA);
        }
    }
};

QTEST_GUILESS_MAIN(TstFuzzReplay)
#include "tst_fuzzreplay.moc"
