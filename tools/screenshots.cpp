// Shows every window of both programs in one language at one font size and saves a picture of each,
// for a person to look at: under X11 the screen around the window, so that the window manager's
// frame and caption are in it; under other platforms the window itself.
//   sweepfold_screenshots BIN_DIR OUT_DIR LANGUAGE|English POINT_SIZE
#include "aboutwindow.h"
#include "edittargetsdialog.h"
#include "jobfile.h"
#include "languagewindow.h"
#include "mainwindow.h"
#include "messagedialog.h"
#include "previewwindow.h"
#include "schedule.h"
#include "schedulewindow.h"
#include "settings.h"
#include "translator.h"
#include "webform.h"
#include "workerwindow.h"
#if SWEEPFOLD_ONLINE
#include "feedbackwindow.h"
#endif

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sweepfold;

namespace {

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void save(QWidget* window, const QString& path) {
    wait(400);
    QPixmap picture;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        const QRect around = window->frameGeometry().adjusted(-8, -8, 8, 8);
        picture = window->screen()->grabWindow(0, around.x(), around.y(), around.width(), around.height());
    } else {
        picture = window->grab();
    }
    if (!picture.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void show(QWidget* window, const QString& path) {
    window->show();
    window->raise();
    window->activateWindow();
    save(window, path);
}

// A program folder of its own: the built programs' languages and worker, and settings that choose the
// language and keep the update check at home.
bool prepareProgramFolder(const QString& bin, const QString& folder, const QString& language) {
    QDir().mkpath(folder + QStringLiteral("/Languages"));
    for (const QString& f : QDir(bin + QStringLiteral("/Languages")).entryList(QDir::Files))
        QFile::copy(bin + QStringLiteral("/Languages/") + f, folder + QStringLiteral("/Languages/") + f);
    // The programs themselves: the version shown is read from purgedesk's version record.
    for (const char* program : {"/purgedesk", "/delete"})
        QFile::copy(bin + QLatin1String(program), folder + QLatin1String(program));
    QFile::copy(bin + QStringLiteral("/license.txt"), folder + QStringLiteral("/license.txt"));
    QFile settings(folder + QStringLiteral("/settings.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write("[Settings]\nAction=1\nRemember=0\n");
    if (language != QLatin1String("English"))
        settings.write("LanguageFile=" + language.toUtf8() + ".lang.txt\n");
    return true;
}

void mainProgramWindows(const QString& folder, const QString& out, const QString& data) {
    MainWindow main;
    main.setCommandLine({});
    main.initialize(folder + QStringLiteral("/purgedesk"));
    main.targetList().addTarget(data, QStringLiteral("*.txt"));
    main.targetList().addTarget(data + QStringLiteral("/a.txt"), QString());
    show(&main, out + QStringLiteral("/main.png"));

    EditTargetsDialog folderTarget(main.targetList().model(), {0}, &main);
    folderTarget.loadSelection();
    show(&folderTarget, out + QStringLiteral("/edit-folder.png"));
    folderTarget.hide();
    EditTargetsDialog fileTarget(main.targetList().model(), {1}, &main);
    fileTarget.loadSelection();
    show(&fileTarget, out + QStringLiteral("/edit-file.png"));
    fileTarget.hide();

    // LIST ALL, once its sizes are in: a target that names nothing, too.
    main.targetList().addTarget(data + QStringLiteral("/gone"), QStringLiteral("*.log"));
    PreviewWindow* list = nullptr;
    {
        QEventLoop wait;
        QObject::connect(&main, &MainWindow::previewShown, &wait, [&](QWidget* shown) {
            list = qobject_cast<PreviewWindow*>(shown);
            wait.quit();
        });
        // The warning about the target that names nothing, answered.
        QTimer::singleShot(500, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        main.listAll();
        wait.exec();
    }
    if (list) {
        if (!list->isMeasured()) {
            QEventLoop wait;
            QObject::connect(list, &PreviewWindow::measured, &wait, &QEventLoop::quit);
            wait.exec();
        }
        show(list, out + QStringLiteral("/list.png"));
        list->close();
    }
    SettingsIni settings(folder + QStringLiteral("/settings.ini"));
    LanguageWindow language({{}, {}, {}, folder + u'/', folder + QStringLiteral("/purgedesk"), &settings},
                            &main);
    show(&language, out + QStringLiteral("/language.png"));
    language.hide();
    AboutWindow about(folder, [](QAbstractButton*, QMenu*) {});
    show(&about, out + QStringLiteral("/about.png"));
    about.hide();
#if SWEEPFOLD_ONLINE
    FeedbackWindow feedback;
    show(&feedback, out + QStringLiteral("/feedback.png"));
    feedback.hide();
#endif
    const SystemdUserManager nobody(QDBusConnection(QStringLiteral("no bus")));
    ScheduleWindow schedule(folder + QStringLiteral("/weekly.swpf"), folder + QStringLiteral("/purgedesk"),
                            nobody, folder + QStringLiteral("/units"), &main);
    show(&schedule, out + QStringLiteral("/schedule.png"));
    schedule.hide();

    QTimer::singleShot(0, [out] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            save(box, out + QStringLiteral("/restart-question.png"));
            box->close();
        }
    });
    askYesNo(translate("Restart Application?") + QStringLiteral("\r\r") +
                 translate("Your settings and the remembered list of targets will be erased."),
             &main);

    // The question before a permanent job, from its dry run; answered No.
    main.setDeletionMode(DeletionMode::Permanent);
    QEventLoop asked;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->findChild<QCheckBox*>())
            return;
        poll.stop();
        save(box, out + QStringLiteral("/permanent-question.png"));
        box->close();
        asked.quit();
    });
    poll.start(50);
    QTimer::singleShot(20000, &asked, &QEventLoop::quit);
    main.deleteAll();
    asked.exec();
}

void workerWindow(const QString& folder, const QString& out, const QString& data) {
    JobFileWriter job(folder + QStringLiteral("/delete.txt"));
    job.add({data + QStringLiteral("/b.txt"), QString()});
    job.add({data + QStringLiteral("/missing.txt"), QString()});
    if (!job.commit().isEmpty())
        return;
    WorkerWindow worker;
    if (!worker.initialize(folder + QStringLiteral("/delete"), QStringList{QStringLiteral("permanent")}))
        return;
    QEventLoop ended;
    QObject::connect(&worker, &WorkerWindow::jobEnded, &ended, &QEventLoop::quit);
    worker.show();
    ended.exec();
    save(&worker, out + QStringLiteral("/worker.png"));
    worker.findChild<QPushButton*>(QStringLiteral("detailsButton"))->click();
    save(&worker, out + QStringLiteral("/worker-details-hidden.png"));
}

// A Trash job of targets left pending in the program folder, as the main window leaves it, and the
// worker shown on it; ended quits at each end of a job. False when it could not start.
bool showTrashJob(WorkerWindow& worker, QEventLoop& ended, const QString& folder,
                  const QList<Target>& targets) {
    JobFileWriter job(folder + QStringLiteral("/delete.txt"));
    for (const Target& t : targets)
        job.add(t);
    SettingsIni settings(folder + QStringLiteral("/settings.ini"));
    if (!job.commit().isEmpty())
        return false;
    markJobPending(settings);
    if (!worker.initialize(folder + QStringLiteral("/delete"), QStringList()))
        return false;
    QObject::connect(&worker, &WorkerWindow::jobEnded, &ended, &QEventLoop::quit);
    worker.show();
    return true;
}

// The worker inside one long target, a Trash job by mask over 200,000 files, a few seconds in (its
// count of items, the folder, its share and time left), then stopped by Cancel.
void workerWindowInALongTarget(const QString& folder, const QString& out) {
    QTemporaryDir big;
    if (!big.isValid())
        return;
    for (int d = 0; d < 200; ++d) {
        const QByteArray sub = QFile::encodeName(big.filePath(QStringLiteral("d%1").arg(d)));
        if (::mkdir(sub.constData(), 0700) != 0)
            return;
        for (int f = 0; f < 1000; ++f) {
            const int fd = ::open((sub + "/f" + QByteArray::number(f) + ".log").constData(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return;
            ::close(fd);
        }
    }
    WorkerWindow worker;
    QEventLoop ended;
    if (!showTrashJob(worker, ended, folder, {{big.path(), QStringLiteral("*.log")}}))
        return;
    QTimer::singleShot(4500, &worker, [&] {
        save(&worker, out + QStringLiteral("/worker-running.png"));
        worker.requestCancel();
    });
    ended.exec();
    save(&worker, out + QStringLiteral("/worker-stopped.png"));
}

// A Trash job given back while one of its paths was taken again: the worker offers Restore Beside,
// then gives the item back beside it.
void workerWindowRestoringBeside(const QString& folder, const QString& out) {
    QTemporaryDir data;
    if (!data.isValid())
        return;
    const auto touch = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    if (!touch(data.filePath(QStringLiteral("report.txt")), "old") ||
        !touch(data.filePath(QStringLiteral("notes.txt")), "old"))
        return;
    WorkerWindow worker;
    QEventLoop ended;
    if (!showTrashJob(worker, ended, folder,
                      {{data.filePath(QStringLiteral("report.txt")), QString()},
                       {data.filePath(QStringLiteral("notes.txt")), QString()}}))
        return;
    ended.exec();
    touch(data.filePath(QStringLiteral("report.txt")), "new");
    worker.restoreAll();
    ended.exec();
    save(&worker, out + QStringLiteral("/worker-path-taken.png"));
    worker.besideButton()->click();
    ended.exec();
    save(&worker, out + QStringLiteral("/worker-restored-beside.png"));
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s BIN_DIR OUT_DIR LANGUAGE|English POINT_SIZE\n", argv[0]);
        return 2;
    }
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/sweepfold.svg")));
    // SWEEPFOLD_DARK=1: the pictures under a dark palette, as a dark desktop theme gives one.
    if (qEnvironmentVariableIntValue("SWEEPFOLD_DARK") == 1) {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::AlternateBase, QColor(40, 40, 40));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        dark.setColor(QPalette::Button, QColor(55, 55, 58));
        dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
        dark.setColor(QPalette::Highlight, QColor(61, 174, 233));
        dark.setColor(QPalette::HighlightedText, Qt::black);
        QApplication::setPalette(dark);
    }
    const QString bin = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString language = QString::fromLocal8Bit(argv[3]);
    QFont font = QApplication::font();
    font.setPointSize(QByteArray(argv[4]).toInt());
    QApplication::setFont(font);
    QDir().mkpath(out);
#if SWEEPFOLD_ONLINE
    setServerHost(QStringLiteral("127.0.0.1:9"));
#endif
    QTemporaryDir folder, data;
    if (!folder.isValid() || !data.isValid() || !prepareProgramFolder(bin, folder.path(), language))
        return 1;
    // Files of several sizes, in a folder and a subfolder: the List window has something to sort.
    QDir().mkpath(data.filePath(QStringLiteral("notes")));
    int size = 100;
    for (const char* name :
         {"a.txt", "b.txt", "c.txt", "notes/meeting.txt", "notes/plan.txt", "notes/old.doc"}) {
        QFile f(data.filePath(QString::fromLatin1(name)));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(size, 'x')) != size)
            return 1;
        size *= 7;
    }
    mainProgramWindows(folder.path(), out, data.path());
    workerWindow(folder.path(), out, data.path());
    workerWindowInALongTarget(folder.path(), out);
    workerWindowRestoringBeside(folder.path(), out);
    return 0;
}
