// Times one whole process and reports its peak memory.
//
//   benchtime cmd PROGRAM [ARGS...]
//       runs the command to its end
//   benchtime worker FOLDER [WORDS...]
//       runs FOLDER/delete offscreen and times it until its job is done (Action becomes "0" in
//       FOLDER/settings.ini), then sends it the close request and waits for it to end; meanwhile it
//       sends the worker a message it ignores every 20 ms and keeps the longest wait for the answer
//
// Prints "seconds=<wall time> maxrss_kb=<peak resident size>", for a worker also
// "answer_ms=<longest wait for the window's answer>".
#include "closechannel.h"
#include "runtimefolder.h"
#include "settings.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

pid_t spawn(const QStringList& argv) {
    std::vector<QByteArray> storage;
    for (const QString& a : argv)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> raw;
    for (auto& s : storage)
        raw.push_back(s.data());
    raw.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: benchtime cmd PROGRAM [ARGS...] | worker FOLDER [WORDS...]\n");
        return 2;
    }
    const bool worker = args[1] == QLatin1String("worker");
    QStringList command = args.mid(2);
    QString folder;
    if (worker) {
        folder = command.takeFirst();
        command.prepend(folder + QStringLiteral("/delete"));
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn(command);
    if (pid < 0)
        return 3;
    double seconds = 0;
    int status = 0;
    rusage usage{};
    double longestAnswer = 0;
    if (worker) {
        sweepfold::SettingsIni ini(folder + QStringLiteral("/settings.ini"));
        const QString socket = sweepfold::platform::runtimeFolder() + QStringLiteral("/worker.%1").arg(pid);
        // The pings go from a thread of their own: a ping the window answers late (while it is being
        // built) must not hold up seeing the job done.
        std::atomic<bool> done{false};
        std::thread pinger([&] {
            while (!done.load()) {
                // A ping: answered once the window has handled it, nothing more.
                const auto sent = std::chrono::steady_clock::now();
                if (sweepfold::platform::sendWindowMessage(
                        socket, sweepfold::platform::messageFor(sweepfold::platform::WorkerRequest::Ping),
                        20000) == sweepfold::platform::SendResult::Answered &&
                    !done.load())
                    longestAnswer = std::max(longestAnswer, std::chrono::duration<double, std::milli>(
                                                                std::chrono::steady_clock::now() - sent)
                                                                .count());
                std::this_thread::sleep_until(sent + std::chrono::milliseconds(20));
            }
        });
        bool ended = false;
        while (ini.readString(QStringLiteral("Action")) != QLatin1String("0")) {
            if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done = true;
        pinger.join();
        if (ended) {
            std::fprintf(stderr, "the worker ended before its job was done\n");
            return 4;
        }
        sweepfold::platform::closeOpenWorkers();
        ::wait4(pid, &status, 0, &usage);
    } else {
        ::wait4(pid, &status, 0, &usage);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (worker)
        std::printf("seconds=%.3f maxrss_kb=%ld answer_ms=%.1f\n", seconds, usage.ru_maxrss, longestAnswer);
    else
        std::printf("seconds=%.3f maxrss_kb=%ld\n", seconds, usage.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
