#pragma once
// A main window in a portable program folder of its own, offscreen, for the suites of the main program.

#include "mainwindow.h"
#include "previewwindow.h"
#include "settings.h"
#include "targetlistview.h"
#if SWEEPFOLD_ONLINE
#include "webform.h"
#endif
#include "testsupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace testsupport {

struct App {
    QTemporaryDir program;
    std::unique_ptr<sweepfold::MainWindow> form;
    // Nothing listens there: the update check fails at once.
    QString serverHost = QStringLiteral("127.0.0.1:9");

    QString ini() const { return QString::fromUtf8(readFile(program.filePath("settings.ini"))); }
    QString action() const {
        return sweepfold::SettingsIni(program.filePath("settings.ini")).readString("Action");
    }
    QStringList rows() const {
        QStringList out;
        for (const sweepfold::Target& t : form->targetList().model().targets())
            out << t.path + u'|' + t.mask;
        return out;
    }

    // settings.ini and delete.txt as given (a null text: no file). The worker file is a stand-in that
    // does nothing unless realWorker, then a copy of the built worker.
    void start(const QByteArray& settings = {}, const QByteArray& job = {}, bool show = true,
               bool realWorker = false) {
        if (realWorker)
            copyProgramTo(binDir() + "/delete", program.path());
        else
            writeFile(program.filePath("delete"), "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(program.filePath("delete"), QFile::permissions(program.filePath("delete")) |
                                                              QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                              QFileDevice::ExeOther);
        if (!settings.isNull())
            writeFile(program.filePath("settings.ini"), settings);
        if (!job.isNull())
            writeFile(program.filePath("delete.txt"), job);
#if SWEEPFOLD_ONLINE
        // Every window checks for updates a second after it starts: never on the real server.
        sweepfold::setServerHost(serverHost);
#endif
        form = std::make_unique<sweepfold::MainWindow>();
        form->setCommandLine({});
        form->initialize(program.filePath("purgedesk"));
        if (show) {
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        }
    }
};

// Runs a preview of targets to its end and returns its List window (null when none was shown).
inline sweepfold::PreviewWindow* previewOf(sweepfold::MainWindow& form,
                                           const sweepfold::TargetStore& targets) {
    QSignalSpy shown(&form, &sweepfold::MainWindow::previewShown);
    form.previewTargets(targets);
    // The list waits while a preview runs.
    if (form.targetList().view()->isEnabled() && shown.isEmpty())
        return nullptr;
    if (shown.isEmpty() && !shown.wait(60000))
        return nullptr;
    return qobject_cast<sweepfold::PreviewWindow*>(shown.first().first().value<QWidget*>());
}

// The text of the program's message box when `w` is one, else a null string.
inline QString messageBoxText(QWidget* w) {
    if (!w || w->objectName() != QLatin1String("messageDialog"))
        return {};
    auto* label = w->findChild<QLabel*>(QStringLiteral("message"));
    return label ? label->text() : QString();
}

// Answers the next modal dialog by clicking its button of that standard name ("OK", "Yes", "No"),
// and keeps its message.
inline void answerNextDialog(const QString& button, QString* message = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, button, message] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (message) {
            auto* label = dialog->findChild<QLabel*>("message");
            *message = label ? label->text() : QString();
        }
        timer->stop();
        timer->deleteLater();
        if (auto* b = dialog->findChild<QPushButton*>(button))
            b->click();
        else
            dialog->reject();
    });
    timer->start();
}

} // namespace testsupport
