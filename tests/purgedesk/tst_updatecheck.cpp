// The update check against a real server on 127.0.0.1: the form on the wire, https before http, the
// pacing by calendar day, the reply rules, the popup and the main window's side.

#include "appfixture.h"
#include "appidentity.h"
#include "settings.h"
#include "testwebserver.h"
#include "updatecheck.h"
#include "updatenotices.h"
#include "updatepopup.h"
#include "webform.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace sweepfold;
using testsupport::ServerAnswer;
using testsupport::TestWebServer;

// Makes ServerAnswer known to Qt's meta-type system, so that check_data() can use it as a column
// and check() can fetch it.
Q_DECLARE_METATYPE(ServerAnswer)

namespace {

// Fixed dates keep the pacing tests independent of the clock: kToday is handed to the check as its
// current day, and kYesterday appears only in prepared stores.
const QString kToday = QStringLiteral("16.12.26");
const QString kYesterday = QStringLiteral("15.12.26");

// The maker's reply: lines 1, 2, 4 and 6 are read; the others carry elements of no interest here.
QByteArray reply(const QByteArray& version, const QByteArray& result = "1", const QByteArray& important = "",
                 const QByteArray& url = "https://example.org/get/sweepfold") {
    // The arguments go in unescaped, so a row can place blanks or markup inside an element. No
    // line break follows the last element, so text appended to the reply lengthens its last line,
    // and text put in front with a line break shifts every line down by one.
    return "<version>" + version + "</version>\r\n<url>" + url +
           "</url>\r\n<date>2026-12-01</date>\r\n<result>" + result +
           "</result>\r\n<size>1234</size>\r\n<important>" + important +
           "</important>\r\n<note></note>\r\n<extra></extra>";
}

} // namespace

// Receives the URLs the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // Has to stay a slot that takes a QUrl, because QDesktopServices::setUrlHandler() finds it by
    // the name "open".
    void open(const QUrl& url) { opened << url; }
};

// QtTest runs the private slots in the order they are declared, initTestCase() first, and feeds
// each slot the rows of its namesake ending in _data. The tests share one temporary home and one
// certificate; those that call runUpdateCheck() directly keep their store in a folder of their
// own.
class TstUpdateCheck : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Filled by initTestCase(). A server built with this path speaks https; one built with an
    // empty path refuses the handshake and answers over http.
    QTemporaryDir m_certificates;

    // Input for one run of the check with every outside influence pinned: day, version, locale and
    // machine ID. Tests change single fields of the returned copy before they call
    // runUpdateCheck().
    UpdateCheckSetup setup(const TestWebServer& server, const QString& store) {
        UpdateCheckSetup s;
        s.storeFile = store;
        s.today = kToday;
        // Host and path without a scheme, because the check itself tries https and then http on
        // the same address.
        s.address = server.host() + QLatin1String(kUpdateCheckPath);
        s.appTitle = QStringLiteral("KESTOVA - Sweepfold");
        s.appVersion = QStringLiteral("1.8");
        s.localeName = QStringLiteral("de-DE");
        s.timeoutMs = 2000;
        s.machineGuid = [] { return hashedMachineId("0123456789abcdef0123456789abcdef"); };
        return s;
    }

  private slots:
    void initTestCase() {
        testsupport::useTemporaryHome(m_home);
        QVERIFY2(testsupport::makeTestCertificate(m_certificates.path()),
                 "openssl could not make a certificate");
        // The system's own authorities do not know a certificate made on the spot, so without this
        // call https to the test server would fail its verification.
        setTrustedCertificatesFile(m_certificates.filePath("cert.pem"));
    }

    // The rows fix a strict rule: the line has to start with the opening tag and end with the
    // closing tag, both in lower case. A line that does not match gives an empty string, the same
    // as an element with an empty value.
    void extractTagValue_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "<version>1.9</version>"
                               << "version"
                               << "1.9";
        QTest::newRow("empty value") << "<url></url>"
                                     << "url"
                                     << "";
        // The name's case is ignored but the tags' case is not: "URL" finds <url>, while "url"
        // does not find <URL> in the next row.
        QTest::newRow("name in capitals, tags in lower case") << "<url>x</url>"
                                                              << "URL"
                                                              << "x";
        QTest::newRow("tags in capitals") << "<URL>x</URL>"
                                          << "url"
                                          << "";
        QTest::newRow("blank after the closing tag") << "<version>1.9</version> "
                                                     << "version"
                                                     << "";
        QTest::newRow("blank before the opening tag") << " <version>1.9</version>"
                                                      << "version"
                                                      << "";
        QTest::newRow("other element") << "<url>x</url>"
                                       << "version"
                                       << "";
        QTest::newRow("empty name") << "<>x</>"
                                    << ""
                                    << "";
        QTest::newRow("empty line") << ""
                                    << "url"
                                    << "";
        // Only the outer pair of tags is taken off, which lets a notice carry markup of its own.
        QTest::newRow("value with a tag inside") << "<important><b>hi</b></important>"
                                                 << "important"
                                                 << "<b>hi</b>";
    }
    void extractTagValue() {
        QFETCH(QString, line);
        QFETCH(QString, name);
        QFETCH(QString, value);
        // The qualifier is needed: inside the class the slot of the same name hides the function
        // under test.
        QCOMPARE(sweepfold::extractTagValue(line, name), value);
    }

    void requestOnTheWire() {
        TestWebServer server(m_certificates.path());
        server.answerHttps({200, reply("1.9")});
        QTemporaryDir dir;
        const UpdateCheckResult result = runUpdateCheck(setup(server, dir.filePath("updates.ini")));
        QVERIFY(!result.failed);
        const QList<testsupport::ReceivedRequest> requests = server.requests();
        // QCOMPARE leaves the test on a mismatch, so first() below is not reached with an empty
        // list.
        QCOMPARE(requests.size(), 1);
        const testsupport::ReceivedRequest& r = requests.first();
        QVERIFY(r.encrypted);
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/php/check2.php"));
        QCOMPARE(r.header("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(r.header("connection"), QByteArray("close"));
        // Compared as a list, so the order of the fields counts and an additional field fails the
        // test.
        QCOMPARE(r.fieldNames(), QStringList({"cmd", "appname", "version", "os", "local", "guid"}));
        QCOMPARE(r.field("cmd"), QString("check"));
        QCOMPARE(r.field("appname"), QString("KESTOVA - Sweepfold"));
        QCOMPARE(r.field("version"), QString("1.8"));
        QCOMPARE(r.field("local"), QString("de-DE"));
        // The text depends on the machine that runs the test, so only its shape is checked; exact
        // texts are covered by osDescription().
        QVERIFY2(QRegularExpression(R"(^.+ \(Version \d+\.\d+, Build \d+, (32|64)-bit Edition\)$)")
                     .match(r.field("os"))
                     .hasMatch(),
                 qPrintable(r.field("os")));
        QCOMPARE(r.field("guid"), hashedMachineId("0123456789abcdef0123456789abcdef"));
    }

    void machineIdIsNeverSentAsRead() {
        const QString guid = hashedMachineId("0123456789abcdef0123456789abcdef\n");
        // The shape of a version 4 UUID: the third group begins with 4 and the fourth with 8, 9, a
        // or b.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(guid)
                    .hasMatch());
        // The hyphens come out first, since they would otherwise split a copied run of digits and
        // hide it from the search.
        QVERIFY(!QString(guid).remove(u'-').contains("0123456789abcdef"));
        QCOMPARE(hashedMachineId("0123456789abcdef0123456789abcdef"),
                 hashedMachineId("0123456789abcdef0123456789abcdef"));
        // IDs that differ in their last digit alone must give different results, while the
        // comparison above shows that equal input gives equal output.
        QVERIFY(hashedMachineId("0123456789abcdef0123456789abcdee") !=
                hashedMachineId("0123456789abcdef0123456789abcdef"));
        // An ID of blanks gives an empty string and not the hash of nothing, which would be the
        // same on every machine without an ID.
        QCOMPARE(hashedMachineId("  \n"), QString());
    }

    // The first two numbers of the kernel release become the version and the third the build:
    // "6.6.31" gives "Version 6.6, Build 31", and what follows the third number, as in
    // "6.1.0-13-amd64", is dropped. The machine name decides between 32 and 64 bits.
    void osDescription_data() {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("description");
        QTest::newRow("debian")
            << QByteArray("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")
            << "6.1.0-13-amd64"
            << "x86_64"
            << "Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)";
        QTest::newRow("unquoted, patch level") << QByteArray("PRETTY_NAME=Alpine\n") << "6.6.31"
                                               << "i686"
                                               << "Alpine (Version 6.6, Build 31, 32-bit Edition)";
        // NAME stands in when PRETTY_NAME is absent, and the backslashes go together with the
        // outer quotes: 'My \'OS\'' becomes My 'OS'.
        QTest::newRow("escaped quote, only NAME") << QByteArray("NAME='My \\'OS\\''\n") << "5.15.0-rc1"
                                                  << "aarch64"
                                                  << "My 'OS' (Version 5.15, Build 0, 64-bit Edition)";
        // Each part has its own fallback: "Linux" for the name, zeros for the numbers and 32-bit
        // for an unknown machine.
        QTest::newRow("nothing readable") << QByteArray() << "weird"
                                          << ""
                                          << "Linux (Version 0.0, Build 0, 32-bit Edition)";
    }
    void osDescription() {
        QFETCH(QByteArray, osRelease);
        QFETCH(QString, kernel);
        QFETCH(QString, machine);
        QFETCH(QString, description);
        QCOMPARE(sweepfold::osDescription(osRelease, kernel, machine), description);
    }

    void userLocaleName() {
        QCOMPARE(sweepfold::userLocaleName(QLocale(QLocale::English, QLocale::UnitedStates)),
                 QString("en-US"));
        QCOMPARE(sweepfold::userLocaleName(QLocale(QLocale::German, QLocale::Germany)), QString("de-DE"));
        // The C locale has no language or country to name, so a placeholder is expected.
        QCOMPARE(sweepfold::userLocaleName(QLocale::c()), QString("xx"));
    }

    // One start of the program against the server, with the store as it was left by earlier starts.
    void check_data() {
        // The whole text of the store before the start; an empty value means that no file exists
        // yet.
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<bool>("https"); // false: the server speaks http only
        QTest::addColumn<ServerAnswer>("answer");
        QTest::addColumn<int>("requests"); // that reached the server's http layer
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("date"); // stored afterwards
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("popup");
        QTest::addColumn<QString>("notice");

        // Both texts end in a line break, so that a row can append its own count line.
        const QByteArray today = "[Settings]\nLastUpdateCheck=" + kToday.toUtf8() + "\n";
        const QByteArray yesterday = "[Settings]\nLastUpdateCheck=" + kYesterday.toUtf8() + "\n";
        const ServerAnswer newer{200, reply("1.9")};
        QTest::newRow("notices off: no request") << QByteArray("[Settings]\nShowUpdate=0\n") << true << newer
                                                 << 0 << false << "" << 0 << false << "";
        // A stored count of 5 for today ends the check before any request and leaves date and
        // count as they were.
        QTest::newRow("fifth of today done: no request")
            << today + "LastUpdateCheckCount=5\n"
            << true << newer << 0 << false << kToday << 5 << false << "";
        QTest::newRow("first start") << QByteArray() << true << newer << 1 << true << kToday << 1 << true
                                     << "";
        // The count belongs to its day: with yesterday's date the 9 is dropped and this check is
        // stored as number 1 of today.
        QTest::newRow("yesterday with 9") << yesterday + "LastUpdateCheckCount=9\n"
                                          << true << newer << 1 << true << kToday << 1 << true << "";
        QTest::newRow("fourth of today: popup") << today + "LastUpdateCheckCount=3\n"
                                                << true << newer << 1 << true << kToday << 4 << true << "";
        // The count goes from 4 to 5: the server is still asked and the reply stored, but the
        // popup is held back. Together with the row above, this puts the limit between the fourth
        // and the fifth check of a day.
        QTest::newRow("fifth of today: no popup") << today + "LastUpdateCheckCount=4\n"
                                                  << true << newer << 1 << true << kToday << 5 << false << "";
        QTest::newRow("same version") << QByteArray() << true << ServerAnswer{200, reply("1.8")} << 1 << true
                                      << kToday << 1 << false << "";
        // The popup depends on the version being different, not higher: 1.7 is announced to a
        // program at 1.8.
        QTest::newRow("older version counts too") << QByteArray() << true << ServerAnswer{200, reply("1.7")}
                                                  << 1 << true << kToday << 1 << true << "";
        QTest::newRow("empty version") << QByteArray() << true << ServerAnswer{200, reply("")} << 1 << true
                                       << kToday << 1 << false << "";
        // A version that is no number still leaves the reply accepted, dated and counted; it
        // merely brings no popup.
        QTest::newRow("version not a number") << QByteArray() << true << ServerAnswer{200, reply("1.9b")} << 1
                                              << true << kToday << 1 << false << "";
        QTest::newRow("blank after the closing tag")
            << QByteArray() << true
            << ServerAnswer{200, "<version>1.9</version> \n<url></url>\n\n<result>0</result>"} << 1 << true
            << kToday << 1 << false << "";
        QTest::newRow("lines split at CR")
            << QByteArray() << true
            << ServerAnswer{200, "<version>1.9</version>\r<url></url>\r\r<result>0</result>"} << 1 << true
            << kToday << 1 << true << "";
        // One request, not two: the failed handshake does not reach the server's http layer, so
        // only the http attempt is counted.
        QTest::newRow("https refused, http answers")
            << QByteArray() << false << newer << 1 << true << kToday << 1 << true << "";
        // Over https the error status does not discard the reply, and no second attempt over http
        // follows. The next row shows that an error status over plain http does fail the check.
        QTest::newRow("https error status still answers")
            << QByteArray() << true << ServerAnswer{500, reply("1.9")} << 1 << true << kToday << 1 << true
            << "";
        QTest::newRow("http error status") << QByteArray() << false << ServerAnswer{503, reply("1.9")} << 1
                                           << false << "" << 0 << false << "";
        QTest::newRow("bad status line")
            << QByteArray() << false << ServerAnswer::rawBytes("HELLO THERE\r\n\r\n" + reply("1.9")) << 1
            << false << "" << 0 << false << "";
        // A first line of ERROR fails the check although a complete reply follows it. The single
        // request shows that a rejected https reply is not asked for again over http.
        QTest::newRow("ERROR reply") << QByteArray() << true << ServerAnswer{200, "ERROR\n" + reply("1.9")}
                                     << 1 << false << "" << 0 << false << "";
        QTest::newRow("status 2") << QByteArray() << true << ServerAnswer{200, reply("1.9", "2")} << 1
                                  << false << "" << 0 << false << "";
        QTest::newRow("only three lines")
            << QByteArray() << true << ServerAnswer{200, "<version>1.9</version>\n<url></url>\n<date></date>"}
            << 1 << false << "" << 0 << false << "";
        // The filler hangs on the last line, so the lines that are read would pass; the size alone
        // causes the rejection.
        QTest::newRow("reply larger than 64 KB")
            << QByteArray() << true << ServerAnswer{200, reply("1.9") + QByteArray(70000, 'x')} << 1 << false
            << "" << 0 << false << "";
        // A notice made of blanks is not shown, yet the popup still comes.
        QTest::newRow("notice of blanks only")
            << QByteArray() << true << ServerAnswer{200, reply("1.9", "1", "   ")} << 1 << true << kToday << 1
            << true << "";
        // The notice reaches the callback unchanged, with its outer blanks and its markup.
        QTest::newRow("notice") << QByteArray() << true
                                << ServerAnswer{200, reply("1.9", "0", " Read <b>this</b> ")} << 1 << true
                                << kToday << 1 << true << " Read <b>this</b> ";
        // Two requests: the handshake succeeds and the https request goes unanswered, then the
        // http one does too.
        QTest::newRow("server never answers")
            << QByteArray() << true << ServerAnswer::never() << 2 << false << "" << 0 << false << "";
    }
    void check() {
        QFETCH(QByteArray, store);
        QFETCH(bool, https);
        QFETCH(ServerAnswer, answer);
        QFETCH(int, requests);
        QFETCH(bool, accepted);
        QFETCH(QString, date);
        QFETCH(int, count);
        QFETCH(bool, popup);
        QFETCH(QString, notice);

        TestWebServer server(https ? m_certificates.path() : QString());
        // Both schemes give the same answer, so the number of requests and of refused handshakes
        // tells which way the check went.
        server.answerHttps(answer);
        server.answerHttp(answer);
        QTemporaryDir dir;
        const QString file = dir.filePath("updates.ini");
        if (!store.isEmpty())
            testsupport::writeFile(file, store);
        UpdateCheckSetup s = setup(server, file);
        // A silent server makes the check wait out its time-out, so these rows get a shorter one
        // than the 2000 ms of setup().
        if (answer.silent)
            s.timeoutMs = 300;
        QStringList notices;
        // Collected in a list, so that a notice shown twice would fail the comparison below.
        s.showNotice = [&](const QString& text) { notices << text; };
        const UpdateCheckResult result = runUpdateCheck(s);

        QCOMPARE(server.requests().size(), requests);
        // A check that was skipped has accepted nothing, whatever its failed flag says; the
        // request count makes the left side false for those rows.
        QCOMPARE(!result.failed && requests > 0, accepted);
        QCOMPARE(result.noticeRequested, popup);
        const SettingsIni ini(file);
        QCOMPARE(ini.readString("LastUpdateCheck"), date);
        QCOMPARE(ini.readInteger("LastUpdateCheckCount", 0), count);
        if (accepted) {
            // An accepted reply is stored even when its version is empty, equal or older, so the
            // store is compared with the result and not with a fixed text.
            QCOMPARE(ini.readString("CurrentVersion"), result.latestVersion);
            QCOMPARE(ini.readString("CurrentURL"), result.downloadUrl);
        } else {
            QVERIFY(!ini.valueExists("CurrentVersion"));
        }
        QCOMPARE(notices, notice.isEmpty() ? QStringList() : QStringList{notice});
        // With http only, one refused handshake proves that https was tried first.
        if (!https && requests > 0)
            QCOMPARE(server.refusedHandshakes(), 1);
    }

    void noServerAtAll() {
        QTemporaryDir dir;
        TestWebServer server;
        UpdateCheckSetup s = setup(server, dir.filePath("updates.ini"));
        // Replaces the test server's address with a local port where no server is expected, so
        // that both schemes fail to connect.
        s.address = QStringLiteral("127.0.0.1:9") + QLatin1String(kUpdateCheckPath);
        const UpdateCheckResult result = runUpdateCheck(s);
        QVERIFY(result.failed);
        // A failed check must not even create the store; otherwise it would count towards the
        // day's limit.
        QVERIFY(!QFile::exists(dir.filePath("updates.ini")));
    }

    void popupLinkTarget_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("opened");
        // Built from serverHost() at run time, so the rows follow the program's configured host.
        const QString home = QStringLiteral("https://%1/").arg(serverHost());
        QTest::newRow("download address") << "https://example.org/get?x=1"
                                          << "https://example.org/get?x=1";
        QTest::newRow("plain http") << "http://example.org/get"
                                    << "http://example.org/get";
        QTest::newRow("empty: home page") << "" << home;
        // An address from the reply is opened only if it is http or https and names a host; the
        // rows from here on fall back to the home page.
        QTest::newRow("a file: home page") << "file:///etc/passwd" << home;
        QTest::newRow("another scheme: home page") << "javascript:alert(1)" << home;
        QTest::newRow("no host: home page") << "https:///x" << home;
    }
    void popupLinkTarget() {
        QFETCH(QString, url);
        QFETCH(QString, opened);
        QCOMPARE(UpdatePopup::linkTarget(url).toString(), opened);
    }

    void popupShowsAndOpensItsLink() {
        // Supplies the product name that the link's text is expected to contain further down.
        setAppIdentity({"KESTOVA", "Sweepfold", "KESTOVA - Sweepfold", "1.8"});
        UrlCatcher catcher;
        // Diverts https addresses to the catcher, so that the click below does not start a
        // browser. The popup gets an empty address, which leads to the https home page and so to
        // this handler.
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        QWidget owner;
        owner.show();
        auto* popup = new UpdatePopup("1.9", "", &owner);
        QTRY_VERIFY(popup->isVisible());
        QTRY_COMPARE(popup->size(), QSize(UpdatePopup::kWidth, UpdatePopup::kHeight));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Five pixels in from the top right corner. QRect::right() is the last column inside: an
        // area 1920 wide starting at 0 has right() 1919, so the popup's right edge is expected at
        // 1914.
        QCOMPARE(popup->geometry().topRight(), QPoint(area.right() - 5, area.top() + 5));
        QCOMPARE(popup->linkLabel()->text(), QString("Click to download Sweepfold 1.9"));
        QCOMPARE(popup->titleLabel()->text(), QString("UPDATE AVAILABLE"));
        QVERIFY(popup->windowFlags() & Qt::Tool); // no taskbar entry
        QVERIFY(popup->windowFlags() & Qt::WindowStaysOnTopHint);
        // The link takes the highlight colour while the pointer is over it.
        QLabel* link = popup->linkLabel();
        // Parks the pointer on the popup's corner first, so that the plain colour is seen before
        // the link is entered, wherever the pointer was.
        QCursor::setPos(popup->mapToGlobal(QPoint(1, 1)));
        QTRY_COMPARE(link->palette().color(QPalette::WindowText),
                     popup->palette().color(QPalette::WindowText));
        QCursor::setPos(link->mapToGlobal(link->rect().center()));
        QTRY_COMPARE(link->palette().color(QPalette::WindowText),
                     popup->palette().color(QPalette::Highlight));
        // The click makes the popup delete itself, so popup and link must not be used afterwards;
        // the QPointer turns null and shows the deletion.
        QPointer<UpdatePopup> alive(popup);
        QTest::mouseClick(popup->linkLabel(), Qt::LeftButton);
        QCOMPARE(catcher.opened, QList<QUrl>{UpdatePopup::linkTarget("")});
        QTRY_VERIFY(alive.isNull());
        // The catcher is a local object, so the handler is removed before it goes out of scope.
        QDesktopServices::unsetUrlHandler("https");
    }

    void popupClosesByItselfWhileDragged() {
        QWidget owner;
        owner.show();
        QPointer<UpdatePopup> popup = new UpdatePopup("1.9", "https://example.org/", &owner);
        QTRY_VERIFY(popup->isVisible());
        QTRY_COMPARE(popup->size(), QSize(UpdatePopup::kWidth, UpdatePopup::kHeight));
        const QPoint before = popup->pos();
        QTest::mousePress(popup->titleLabel(), Qt::LeftButton, {}, QPoint(5, 5));
        const int left = popup->secondsLeft();
        // Built by hand to carry the left button as held. The press was at (5, 5) and the global
        // position belongs to (-35, 25), so the popup has to move by (-40, 20).
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), popup->titleLabel()->mapToGlobal(QPointF(-35, 25)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(popup->titleLabel(), &move);
        QCOMPARE(popup->pos(), before + QPoint(-40, 20));
        // Held down through a tick of the countdown: it still counts.
        QTRY_VERIFY_WITH_TIMEOUT(popup->secondsLeft() < left, 3000);
        QTest::mouseRelease(popup->titleLabel(), Qt::LeftButton, {}, QPoint(5, 5));
        // Nothing is clicked here, so a null pointer means that the countdown closed and deleted
        // the popup.
        QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 15000);
    }

    void popupCloseButton() {
        QWidget owner;
        owner.show();
        QPointer<UpdatePopup> popup = new UpdatePopup("1.9", "", &owner);
        QTRY_VERIFY(popup->isVisible());
        popup->closeButton()->click();
        QTRY_VERIFY(popup.isNull());
    }

    // The main window: the notice before the popup, the menu entry, and the store of the entry.
    void mainWindowShowsNoticeThenPopup() {
        TestWebServer server(m_certificates.path());
        server.answerHttps({200, reply("1.9", "1", "Please read this.")});
        testsupport::App app;
        app.serverHost = server.host();
        QString message;
        QString caption;
        // Starts as true, so that the test also fails if the notice box never turns up and the
        // timer never sets it.
        bool popupBeforeNotice = true;
        app.start();
        // The tests share the temporary home, so a store left by another one would alter the
        // check. The file can still be changed after start(), because the check reads it later,
        // once events are handled.
        QFile::remove(UpdateNotices::storeFile());
        QAction* entry = app.form->action(Command::UpdateNotifications);
        // The entry is disabled until the check is over, so it cannot be switched while the check
        // is using the store.
        QVERIFY(!entry->isEnabled());
        QVERIFY(entry->isChecked());
        // Watches for the notice box, notes whether the popup was there already, and dismisses it.
        QTimer watch;
        watch.setInterval(10);
        // A modal box holds up the code that opened it but still handles events, so a timer can
        // look at the box and dismiss it from within.
        connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            popupBeforeNotice = app.form->updateNotices()->popup() != nullptr;
            message = dialog->findChild<QLabel*>("message")->text();
            caption = dialog->windowTitle();
            watch.stop();
            dialog->findChild<QPushButton*>("OK")->click();
        });
        watch.start();
        QTRY_VERIFY_WITH_TIMEOUT(app.form->updateNotices()->done(), 10000);
        QTRY_VERIFY(entry->isEnabled());
        QCOMPARE(message, QString("Please read this."));
        QCOMPARE(caption, QString("IMPORTANT"));
        QVERIFY(!popupBeforeNotice);
        QTRY_VERIFY(app.form->updateNotices()->popup() && app.form->updateNotices()->popup()->isVisible());
        QVERIFY(entry->isChecked());
        QCOMPARE(server.requests().size(), 1);

        entry->trigger();
        QVERIFY(!entry->isChecked());
        // The default is the opposite of the expected value here and in the comparison below, so a
        // missing key fails the test instead of passing as a match.
        QCOMPARE(SettingsIni(UpdateNotices::storeFile()).readInteger("ShowUpdate", 1), 0);
        entry->trigger();
        QCOMPARE(SettingsIni(UpdateNotices::storeFile()).readInteger("ShowUpdate", 0), 1);
    }

    void mainWindowWithNoticesOff() {
        TestWebServer server(m_certificates.path());
        server.answerHttps({200, reply("1.9")});
        testsupport::App app;
        app.serverHost = server.host();
        app.start();
        // Written after start() but before events are handled, which is early enough for the check
        // to find the notices switched off.
        testsupport::writeFile(UpdateNotices::storeFile(), "[Settings]\nShowUpdate=0\n");
        // The entry has to become available without a check too, since it is the way to switch the
        // notices on again.
        QTRY_VERIFY_WITH_TIMEOUT(app.form->action(Command::UpdateNotifications)->isEnabled(), 10000);
        QVERIFY(!app.form->action(Command::UpdateNotifications)->isChecked());
        QVERIFY(server.requests().isEmpty());
        QVERIFY(!app.form->updateNotices()->popup());
    }

    // A server that takes the request and never answers stands for a network that swallows it: the
    // window goes on handling events all along, and afterwards nothing is shown and nothing stored.
    void mainWindowStaysResponsiveWithoutNetwork() {
        TestWebServer server(m_certificates.path());
        server.answerHttps(ServerAnswer::never());
        server.answerHttp(ServerAnswer::never());
        testsupport::App app;
        app.serverHost = server.host();
        app.start();
        // Set before the first wait for events, so that the coming check already uses it.
        app.form->updateNotices()->setTimeout(1000);
        QFile::remove(UpdateNotices::storeFile());
        // Waits until the request has arrived, so that the ticks counted below fall within the
        // wait for an answer.
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 5000);
        // A timer of the window's thread ticks all along the check, which lasts its time-out.
        int handledDuringCheck = 0;
        QTimer tick;
        // Ticks after the end of the check add nothing, so the count covers the check alone.
        connect(&tick, &QTimer::timeout,
                [&] { handledDuringCheck += app.form->updateNotices()->done() ? 0 : 1; });
        tick.start(100);
        QTRY_VERIFY_WITH_TIMEOUT(app.form->updateNotices()->done(), 15000);
        // A time-out of 1000 ms has room for about ten ticks of 100 ms; asking for five leaves a
        // margin for a slow machine, while a blocked window thread would miss them.
        QVERIFY2(handledDuringCheck >= 5, qPrintable(QString::number(handledDuringCheck)));
        QTRY_VERIFY_WITH_TIMEOUT(app.form->action(Command::UpdateNotifications)->isEnabled(), 15000);
        QVERIFY(app.form->action(Command::UpdateNotifications)->isChecked());
        QVERIFY(!app.form->updateNotices()->popup());
        QVERIFY(!SettingsIni(UpdateNotices::storeFile()).valueExists("LastUpdateCheck"));
        // Catches any box or popup left open, whatever its type: the main window is the one
        // top-level widget that may be visible.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible() || w == app.form.get(), qPrintable(w->objectName()));
    }
};

// Provides the application object that the widget tests need and runs the slots. The include after
// it brings in the meta-object code, which a source file with Q_OBJECT classes of its own
// requires.
QTEST_MAIN(TstUpdateCheck)
#include "tst_updatecheck.moc"
