// Helper processes for the suites: concurrent writers and a sender running under another user.
#include "closechannel.h"
#include "engine.h"
#include "jobfile.h"
#include "preview.h"
#include "resultline.h"
#include "settings.h"
#include "subfolders.h"
#include "testsupport.h"
#include "trash.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

using namespace sweepfold;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString cmd = a.value(1);
    if (cmd == QLatin1String("ini-write") && a.size() == 5) {
        // ini-write FILE PREFIX COUNT: writes PREFIX0..PREFIX<COUNT-1>, each its own read-modify-write.
        SettingsIni ini(a[2]);
        for (int i = 0; i < a[4].toInt(); ++i)
            ini.writeString(a[3] + QString::number(i), QStringLiteral("v%1").arg(i));
        return 0;
    }
    if (cmd == QLatin1String("job-write") && a.size() == 4) {
        // job-write FILE ROUNDS: rewrites the job file, alternating a short and a long job.
        const QList<Target> small{{QStringLiteral("/tmp/a"), QString()}};
        QList<Target> large;
        for (int i = 0; i < 2000; ++i)
            large.append({QStringLiteral("/tmp/some/longer/path/number/%1").arg(i), QStringLiteral("*.log")});
        for (int i = 0; i < a[3].toInt(); ++i)
            if (!testsupport::writeJobFile(a[2], (i % 2) ? large : small).isEmpty())
                return 3;
        return 0;
    }
    if (cmd == QLatin1String("send") && a.size() == 6) {
        // send SOCKET MESSAGE WPARAM LPARAM: prints the result's number.
        const auto r = platform::sendWindowMessage(a[2], {a[3].toUInt(), a[4].toUInt(), a[5].toUInt()}, 5000);
        std::printf("%d\n", int(r));
        return 0;
    }
    if (cmd == QLatin1String("engine") && a.size() == 4) {
        // engine permanent|trash LINE: processes one job line and prints its colour and text.
        platform::Trash trash;
        DeletionEngine engine(trash);
        const Target target = splitJobLine(a[3]);
        const LogLine line = resultLine(target, engine.process(target, a[2] == QLatin1String("permanent")
                                                                           ? DeletionMode::Permanent
                                                                           : DeletionMode::Trash));
        std::printf("%d %s\n", int(line.color), qPrintable(line.text));
        return 0;
    }
    if (cmd == QLatin1String("listall") && a.size() >= 3) {
        // listall permanent|trash LINE...: what LIST ALL would show of the targets (each "path|mask"):
        // every entry's path, then each target's own line after "= ".
        TargetStore targets;
        for (const QString& line : a.mid(3))
            targets.append(splitJobLine(line));
        PreviewJob job(targets, {},
                       a[2] == QLatin1String("permanent") ? DeletionMode::Permanent : DeletionMode::Trash);
        job.start();
        job.wait();
        const PreviewListing listing = job.takeListing();
        for (qsizetype i = 0; i < listing.paths.size(); ++i) {
            const std::string_view path = listing.paths.bytesAt(i);
            std::fwrite(path.data(), 1, path.size(), stdout);
            std::fputs(listing.unreadable[std::size_t(i)] ? "\t(unreadable)\n" : "\n", stdout);
        }
        for (const PreviewGroup& g : listing.groups)
            std::printf("= %s\n", qPrintable(g.line.text));
        return 0;
    }
    if (cmd == QLatin1String("walk") && a.size() == 4) {
        // walk DIR DEPTH: prints the folders collected, one a line.
        QStringList folders;
        collectSubfolders(a[2], WalkDepth(a[3].toInt()), folders);
        for (const QString& f : folders)
            std::printf("%s\n", qPrintable(f));
        return 0;
    }
    if (cmd == QLatin1String("deep") && a.size() == 5) {
        // deep DIR DEPTH LEAF: a chain of DEPTH folders below DIR, LEAF a file at its bottom.
        return testsupport::makeDeepTree(a[2], a[3].toInt(), a[4].toUtf8().constData()) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: ini-write | job-write | send | engine | listall | walk | deep\n");
    return 2;
}
