// The feedback window against a real server on 127.0.0.1: what is sent, when nothing is sent, and
// what the user is told.

#include "accessibility.h"
#include "appfixture.h"
#include "appidentity.h"
#include "feedbackwindow.h"
#include "testwebserver.h"
#include "translator.h"
#include "webform.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace sweepfold;
using testsupport::ServerAnswer;
using testsupport::TestWebServer;

// The send table carries whole ServerAnswer values through QTest::addColumn and QFETCH, which
// store them as variants by their meta type.
Q_DECLARE_METATYPE(ServerAnswer)

class TstFeedbackWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Holds the certificate made in initTestCase. The https servers are given this folder, so it
    // has to last for the whole run.
    QTemporaryDir m_certificates;

    // Sends and keeps the caption and text of the box that answers (both empty when none shows).
    // expectBox: a box is to answer (an empty text is refused without one).
    static void sendAndAnswer(FeedbackWindow& window, QString& caption, QString& message,
                              bool expectBox = true) {
        // The box that answers may run its own event loop, so its OK is clicked from a timer
        // started before Send. Code after the click might otherwise not be reached.
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // The feedback window can itself be the active modal widget; it is skipped, and the
            // timer goes on looking for the box on top of it.
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog == &window)
                return;
            caption = dialog->windowTitle();
            message = dialog->findChild<QLabel*>("message")->text();
            // Stopped before OK is clicked, so that no later tick meets the same box. A stopped
            // timer is also the sign that a box was found, which the last wait below relies on.
            watch.stop();
            dialog->findChild<QPushButton*>("OK")->click();
        });
        watch.start();
        window.sendButton()->click();
        // A failed wait returns from this helper alone. The calling test goes on, and its own
        // checks then run on whatever caption and message were filled so far.
        QTRY_VERIFY_WITH_TIMEOUT(!window.sending(), 20000);
        if (expectBox)
            QTRY_VERIFY_WITH_TIMEOUT(!watch.isActive(), 20000);
    }

  private slots:
    void initTestCase() {
        testsupport::useTemporaryHome(m_home);
        QVERIFY2(testsupport::makeTestCertificate(m_certificates.path()),
                 "openssl could not make a certificate");
        // The certificate is made for this run, so the client has to be told of it before the
        // https rows can connect.
        setTrustedCertificatesFile(m_certificates.filePath("cert.pem"));
        // The third and fourth values come back in send() as the fields appname and version;
        // change them together.
        setAppIdentity({"KESTOVA", "Sweepfold", "KESTOVA - Sweepfold", "1.8"});
    }

    // Each refused row breaks a rule of its own, so the name of a failing row tells which rule
    // gave way.
    void isValidEmail_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "jane.doe+news@example-mail.co.uk" << true;
        QTest::newRow("short") << "a@b.cd" << true;
        QTest::newRow("no dot after the at sign") << "jane@example" << false;
        QTest::newRow("ends in a dot") << "jane@example.com." << false;
        QTest::newRow("ends in a hyphen") << "jane@example.co-" << false;
        QTest::newRow("non-ASCII letter") << "jörg@example.com" << false;
        QTest::newRow("two at signs") << "a@b@example.com" << false;
        QTest::newRow("blank inside") << "jane doe@example.com" << false;
        // A pattern that ends in $ can still match before a final line break, so this needs its
        // own row.
        QTest::newRow("line break at the end") << "jane@example.com\n" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isValidEmail() {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        // Qualified, because inside the class the slot of the same name hides the function under
        // test.
        QCOMPARE(sweepfold::isValidEmail(address), valid);
    }

    void send_data() {
        QTest::addColumn<QString>("clicks"); // the opinion panels clicked, in order
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("https"); // false: the server speaks http only
        QTest::addColumn<ServerAnswer>("answer");
        QTest::addColumn<QString>("feedback"); // the field received; no request when empty
        QTest::addColumn<QString>("caption");  // of the box that answers
        QTest::addColumn<bool>("closed");
        const ServerAnswer ok{200, "OK"};
        QTest::newRow("like and a text") << "like"
                                         << "Fast.\nThanks"
                                         << "" << true << ok << "I like it!\rFast.\r\nThanks"
                                         << "Success" << true;
        // The later click replaces the earlier opinion, and blanks around the text are dropped: "
        // Slow  " arrives as "Slow".
        QTest::newRow("like, then dislike") << "like dislike"
                                            << "  Slow  "
                                            << "me@example.org" << true << ok << "I dislike it!\rSlow"
                                            << "Success" << true;
        // A second click on a panel keeps the opinion; it does not switch it off.
        QTest::newRow("the same panel twice") << "like like"
                                              << "x"
                                              << "" << true << ok << "I like it!\rx"
                                              << "Success" << true;
        QTest::newRow("no opinion") << ""
                                    << "Just a note"
                                    << "" << true << ok << "Just a note"
                                    << "Success" << true;
        // An opinion alone is not enough. Nothing is sent, no box appears, and the window stays
        // open.
        QTest::newRow("only blanks and line breaks") << "like"
                                                     << " \n\t\n "
                                                     << "" << true << ok << ""
                                                     << "" << false;
        QTest::newRow("invalid address") << ""
                                         << "Hello"
                                         << "me@example" << true << ok << ""
                                         << "Failure" << false;
        QTest::newRow("OK and a line break") << ""
                                             << "Hello"
                                             << "" << true << ServerAnswer{200, "OK\r\n"} << "Hello"
                                             << "Success" << true;
        // The answer is compared with case, while the line break after OK in the row above does no
        // harm.
        QTest::newRow("ok in lower case") << ""
                                          << "Hello"
                                          << "" << true << ServerAnswer{200, "ok"} << "Hello"
                                          << "Failure" << false;
        QTest::newRow("https refused, http answers") << ""
                                                     << "Hello"
                                                     << "" << false << ok << "Hello"
                                                     << "Success" << true;
        // The https server did answer, if with an error, so no second request over http may
        // follow. The OK inside the body does not count either.
        QTest::newRow("https error status with OK is no retry")
            << ""
            << "Hello"
            << "" << true << ServerAnswer{500, "Not OK"} << "Hello"
            << "Failure" << false;
    }
    void send() {
        QFETCH(QString, clicks);
        QFETCH(QString, text);
        QFETCH(QString, email);
        QFETCH(bool, https);
        QFETCH(ServerAnswer, answer);
        QFETCH(QString, feedback);
        QFETCH(QString, caption);
        QFETCH(bool, closed);

        // An empty certificate path gives a server without https. Both protocols get the same
        // answer, so just the recorded request tells which one was used.
        TestWebServer server(https ? m_certificates.path() : QString());
        server.answerHttps(answer);
        server.answerHttp(answer);
        setServerHost(server.host());
        FeedbackWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList unnamed = testsupport::unnamedControls(&window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        // SkipEmptyParts lets an empty column click nothing. A word other than "like" clicks the
        // dislike panel.
        for (const QString& c : clicks.split(' ', Qt::SkipEmptyParts))
            QTest::mouseClick(c == "like" ? window.likePanel() : window.dislikePanel(), Qt::LeftButton);
        window.textBox()->setPlainText(text);
        window.emailBox()->setText(email);
        QString shownCaption, message;
        sendAndAnswer(window, shownCaption, message, !caption.isEmpty());

        QCOMPARE(shownCaption, caption);
        QCOMPARE(window.isVisible(), !closed);
        const QList<testsupport::ReceivedRequest> requests = server.requests();
        // Two cases send nothing: a blank text, which puts the focus back into the text box
        // without a box, and a refused address, which is told in one.
        if (feedback.isEmpty()) {
            QVERIFY(requests.isEmpty());
            if (caption.isEmpty())
                QCOMPARE(QApplication::focusWidget(), window.textBox());
            else
                QCOMPARE(message, QString("Invalid e-mail address!"));
            return;
        }
        // Exactly one request: a repeat over http after an https answer would make two.
        QCOMPARE(requests.size(), 1);
        const testsupport::ReceivedRequest& r = requests.first();
        QCOMPARE(r.encrypted, https);
        QCOMPARE(r.path, QByteArray("/php/feedback.php"));
        QCOMPARE(r.field("cmd"), QString("feedback"));
        QCOMPARE(r.field("appname"), QString("KESTOVA - Sweepfold"));
        QCOMPARE(r.field("version"), QString("1.8"));
        QCOMPARE(r.field("feedback"), feedback);
        // The order of the fields is checked as well as their names. The address comes last, and
        // its field is left out when the box is empty.
        QStringList names{"cmd", "appname", "version", "feedback"};
        if (!email.isEmpty())
            names << "email";
        QCOMPARE(r.fieldNames(), names);
        if (!email.isEmpty())
            QCOMPARE(r.field("email"), email);
        if (caption == "Success")
            QCOMPARE(message, QString("Your feedback is received.\n\nThank you!"));
        else
            QCOMPARE(message, QString("Something went wrong. Your feedback could not be delivered.\n\nPlease "
                                      "try again later."));
        if (!closed) // the contents stay for another try
            QCOMPARE(window.textBox()->toPlainText(), text);
    }

    void translatedOpinionKeepsTheEnglishPhrase() {
        QVERIFY(translator().loadLanguage(testsupport::binDir(), "German.lang.txt", 1033));
        FeedbackWindow window;
        // The window took its captions while German was loaded. The translator is shared by the
        // whole program, so it is emptied at once to keep the other tests in English.
        translator().setLanguageLines({}, {});
        QVERIFY(window.likePanel()->caption() != "I like it!");
        QTest::mouseClick(window.likePanel(), Qt::LeftButton);
        window.textBox()->setPlainText("Gut");
        // Index 3 is the feedback field, after cmd, appname and version. The English phrase stays
        // in front and the translated caption follows in brackets, so the receiver can read the
        // opinion in either case.
        QCOMPARE(window.requestFields().at(3).value,
                 "I like it! (" + window.likePanel()->caption() + ")\rGut");
    }

    void noServerIsAFailureAndTheWindowStaysUsable() {
        // Nothing is expected to listen on this local port, so the connection fails without
        // needing a network.
        setServerHost("127.0.0.1:9");
        FeedbackWindow window;
        window.show();
        window.textBox()->setPlainText("Hello");
        bool disabledWhileSending = false;
        // Queued before the click, this runs as soon as events are handled, while the request is
        // still under way.
        QTimer::singleShot(0, [&] { disabledWhileSending = !window.isEnabled() && window.sending(); });
        QString caption, message;
        sendAndAnswer(window, caption, message);
        QVERIFY(disabledWhileSending);
        QCOMPARE(caption, QString("Failure"));
        QVERIFY(window.isVisible());
        QVERIFY(window.isEnabled());
        // An override cursor holds for the whole application, so one left behind would outlast the
        // failed request.
        QVERIFY(!QApplication::overrideCursor());
    }

    void escapeClosesWithoutSending() {
        TestWebServer server(m_certificates.path());
        setServerHost(server.host());
        FeedbackWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.textBox()->setFocus();
        QTest::keyClicks(window.textBox(), "Hello");
        // The key goes to the text box, which has the focus, and must still close the window from
        // there. The server runs so that a request sent by mistake would be recorded.
        QTest::keyClick(window.textBox(), Qt::Key_Escape);
        QVERIFY(!window.isVisible());
        QVERIFY(server.requests().isEmpty());
    }

    void textIsCutAtTenThousandCharacters() {
        FeedbackWindow window;
        // Set by code rather than typed, so the limit has to hold for text that arrives in one
        // piece: of the 50 characters too many, none may stay.
        window.textBox()->setPlainText(QString(kMaxFeedbackCharacters + 50, u'a'));
        QCOMPARE(window.textBox()->toPlainText().size(), kMaxFeedbackCharacters);
        QCOMPARE(window.emailBox()->maxLength(), 100);
    }
};

// The class with Q_OBJECT stands in a .cpp file, so the output of moc has to be included below it.
QTEST_MAIN(TstFeedbackWindow)
#include "tst_feedbackwindow.moc"
