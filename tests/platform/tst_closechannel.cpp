/*
 * Tests the channel through which one process sends window messages to a running worker over a
 * local socket, along with the private folder and the shared lock that go with it. The servers
 * live on the test's own thread and need its event loop to answer, so sends to a live server run
 * on another thread or in another process while this one keeps processing events. The tests share
 * one temporary runtime directory, set in the environment before the first of them runs.
 */
#include "closechannel.h"
#include "instancelock.h"
#include "runtimefolder.h"
#include "testsupport.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace sweepfold::platform;

class TstCloseChannel : public QObject {
    Q_OBJECT
    QTemporaryDir m_runtime;

    // Runs sendWindowMessage on another thread so this thread's event loop can serve the server.
    static SendResult sendAsync(const QString& path, const WindowMessage& m) {
        // The lambda captures by reference, which holds because this function does not return
        // before the future is ready.
        auto future = std::async(std::launch::async, [&] { return sendWindowMessage(path, m, 5000); });
        // Blocking on the future at once would starve the server of events, and the send could not
        // be answered.
        while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return future.get();
    }

  private slots:
    void initTestCase() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path())); }
    // Runs before each test, so a Qt warning that a test did not expect fails it.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void runtimeFolderIsPrivate() {
        const QString folder = runtimeFolder();
        QCOMPARE(folder, m_runtime.filePath("sweepfold"));
        QVERIFY(isPrivateFolder(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        QCOMPARE(runtimeFolder(), QString()); // opened up by someone: not ours to trust
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        // The real folder has to go first, as the link needs its name.
        QDir(folder).removeRecursively();
        QVERIFY(QFile::link(m_runtime.path(), folder));
        QCOMPARE(runtimeFolder(), QString()); // a link is never followed
        // Removes the link itself, not the directory it points to, so the next call can make a
        // real folder there again.
        QFile::remove(folder);
        QCOMPARE(runtimeFolder(), folder);
    }

    void deliversMessagesAndAnswers() {
        QList<WindowMessage> seen;
        CloseChannelServer server([&](const WindowMessage& m) { seen.append(m); });
        QVERIFY(server.listen());
        QVERIFY(server.socketPath().endsWith(QStringLiteral("/worker.%1").arg(::getpid())));
        // An answer only shows delivery: 1025 with 1 and 2 is answered too, yet requestIn() finds
        // no request in it.
        QCOMPARE(sendAsync(server.socketPath(), {1025, 1, 2}), SendResult::Answered);
        QCOMPARE(sendAsync(server.socketPath(), messageFor(WorkerRequest::Close)), SendResult::Answered);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].first, 1u);
        QCOMPARE(requestIn(seen[0]), std::nullopt);
        QCOMPARE(requestIn(seen[1]), WorkerRequest::Close);
        // On the wire, the close request is what every earlier version sent and understood.
        QCOMPARE(seen[1].message, 1025u);
        QCOMPARE(seen[1].first, 8687639u);
        QCOMPARE(seen[1].second, 8687639u);
        QCOMPARE(requestIn(messageFor(WorkerRequest::Ping)), WorkerRequest::Ping);
    }

    void staleSocketsAreRemoved() {
        const QString path = runtimeFolder() + QStringLiteral("/worker.999999");
        {
            CloseChannelServer gone([](const WindowMessage&) {});
            QVERIFY(gone.listen());
            // A socket cannot be read like a regular file, so the hard link is what normally gives
            // it a second name. That name outlives the server and then leads to a socket nobody
            // listens on.
            QVERIFY(QFile::copy(gone.socketPath(), path) ||
                    ::link(QFile::encodeName(gone.socketPath()), QFile::encodeName(path)) == 0);
        }
        QVERIFY(QFileInfo::exists(path));
        // Called directly, since no server on this thread has to answer.
        QCOMPARE(sendWindowMessage(path, {1, 2, 3}), SendResult::Stale);
        QVERIFY(!QFileInfo::exists(path));
    }

    void refusesPeersOfAnotherUser() {
        if (!testsupport::isRoot())
            QSKIP("needs root to run a peer as another user");
        // A folder anyone may enter, so that only the peer check stands between the stranger and us.
        QTemporaryDir open;
        ::chmod(QFile::encodeName(open.path()).constData(), 0777);
        int handled = 0;
        CloseChannelServer server([&](const WindowMessage&) { ++handled; });
        QVERIFY(server.listen(open.path()));
        ::chmod(QFile::encodeName(server.socketPath()).constData(), 0777);
        QSignalSpy refused(&server, &CloseChannelServer::peerRefused);
        QTemporaryDir helperDir;
        ::chmod(QFile::encodeName(helperDir.path()).constData(), 0755);
        // A QTemporaryDir starts out open to its owner only, so the helper is put in one widened
        // to 0755, where uid 65534 can run it.
        const QString helper = testsupport::copyProgramTo(testsupport::helperPath(), helperDir.path());

        QProcess stranger;
        stranger.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", helper, "send",
                                   server.socketPath(), "1025", "8687639", "8687639"});
        QVERIFY(stranger.waitForStarted());
        // Waits with the event loop running, because the server must handle the stranger's
        // connection meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(stranger.state() == QProcess::NotRunning, 20000);
        // Exit code 0 does not mean delivered; the helper prints the SendResult as a number.
        QCOMPARE(stranger.exitCode(), 0);
        QCOMPARE(stranger.readAllStandardOutput().trimmed(), QByteArray::number(int(SendResult::Refused)));
        QCOMPARE(refused.size(), 1);
        QCOMPARE(handled, 0);
        // The same message from our own user is handled.
        QCOMPARE(sendAsync(server.socketPath(), {1025, 8687639, 8687639}), SendResult::Answered);
        QCOMPARE(handled, 1);
    }

    void closeOpenWorkersReachesEachOnce() {
        QTemporaryDir folder;
        ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
        int a = 0;
        // Adds 1 for a close request and 0 for anything else.
        CloseChannelServer first([&](const WindowMessage& m) { a += requestIn(m) == WorkerRequest::Close; });
        QVERIFY(first.listen(folder.path()));
        // A second worker in another process: the helper socket name is made unique by renaming.
        int b = 0;
        CloseChannelServer second([&](const WindowMessage& m) { b += requestIn(m) == WorkerRequest::Close; });
        // Listens in a different folder first, because both servers share this process id and so
        // the same socket name.
        QVERIFY(second.listen(m_runtime.path()));
        // A listening socket stays bound to its file through a rename, so it can be reached as
        // worker.1.
        QVERIFY(QFile::rename(second.socketPath(), folder.filePath("worker.1")));
        auto future = std::async(std::launch::async, [&] { return closeOpenWorkers(folder.path()); });
        while (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        QCOMPARE(future.get(), 2);
        // The total of 2 would also come from reaching one worker twice, so each is counted by
        // itself.
        QCOMPARE(a, 1);
        QCOMPARE(b, 1);
    }

    void instanceLockIsShared() {
        InstanceLock one;
        // Taken while the first is still held: an exclusive lock would leave this one not held.
        InstanceLock two;
        QVERIFY(one.held());
        QVERIFY(two.held());
        QVERIFY(QFileInfo::exists(runtimeFolder() + "/KESTOVA_Sweepfold.lock"));
    }
};

// Provides a QCoreApplication without a display, which the event processing above relies on.
QTEST_GUILESS_MAIN(TstCloseChannel)
#include "tst_closechannel.moc"
