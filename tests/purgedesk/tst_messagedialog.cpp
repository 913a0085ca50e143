/*
 * Opens the modal message dialog for real and checks the button it reports for clicks, keys and
 * closing, together with its captions, text, width and place on the screen. showMessageDialog
 * returns once the dialog is gone, so the tests queue a zero-delay timer before the call, and the
 * timer's code runs inside the dialog's own event loop. runWith wraps that pattern: it notes
 * captions, title and text in a Seen, then hands the dialog to the test's act. The act has to end
 * the dialog, or the call does not return.
 */
#include "messagedialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace sweepfold;

// Acts on the dialog once it is open: a key, or a click on a button by its standard name.
class TstMessageDialog : public QObject {
    Q_OBJECT

    struct Seen {
        QStringList buttons; // captions left to right
        QString caption;
        QString text;
    };
    // act and the pointer seen are copied into the timer's lambda; the Seen itself stays with the
    // caller and must live until this returns.
    static DialogButton runWith(const std::function<void(QDialog*)>& act, Seen* seen, const QString& message,
                                DialogKind kind, unsigned buttons, const QStringList& captions) {
        QTimer::singleShot(0, [=] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // Keys go where a person's would: to the focused button of the active dialog.
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            QList<QPushButton*> list = dialog->findChildren<QPushButton*>();
            // findChildren follows the object tree, which need not be the order on screen, so the
            // position decides which caption counts as first.
            std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
            for (auto* b : list)
                seen->buttons << b->text();
            seen->caption = dialog->windowTitle();
            seen->text = dialog->findChild<QLabel*>("message")->text();
            act(dialog);
        });
        return showMessageDialog(message, kind, buttons, "Caption", captions);
    }

  private slots:
    void results_data() {
        QTest::addColumn<unsigned>("buttons");
        QTest::addColumn<QString>("action"); // a key name or a button to click
        QTest::addColumn<unsigned>("result");
        // The casts matter: QTest checks a value against its column's type, and an enum or an int
        // would not match unsigned.
        QTest::newRow("yes clicked") << unsigned(DialogYes | DialogNo) << "click Yes" << unsigned(DialogYes);
        QTest::newRow("no clicked") << unsigned(DialogYes | DialogNo) << "click No" << unsigned(DialogNo);
        QTest::newRow("enter presses yes")
            << unsigned(DialogYes | DialogNo) << "Enter" << unsigned(DialogYes);
        QTest::newRow("escape is no") << unsigned(DialogYes | DialogNo) << "Escape" << unsigned(DialogNo);
        QTest::newRow("closed is no") << unsigned(DialogYes | DialogNo) << "close" << unsigned(DialogNo);
        QTest::newRow("ok by enter") << unsigned(DialogOk) << "Enter" << unsigned(DialogOk);
        QTest::newRow("ok by escape") << unsigned(DialogOk) << "Escape" << unsigned(DialogOk);
        // Enter presses the button that has the focus, as anywhere on the desktop.
        QTest::newRow("tab to no, enter")
            << unsigned(DialogYes | DialogNo) << "Tab Enter" << unsigned(DialogNo);
        QTest::newRow("tab to no and back, enter")
            << unsigned(DialogYes | DialogNo) << "Tab Tab Enter" << unsigned(DialogYes);
        QTest::newRow("tab to cancel, enter")
            << unsigned(DialogOk | DialogCancel) << "Tab Enter" << unsigned(DialogCancel);
    }
    void results() {
        QFETCH(unsigned, buttons);
        QFETCH(QString, action);
        QFETCH(unsigned, result);
        QWidget owner;
        owner.show();
        Seen seen;
        const unsigned pressed = runWith(
            [action](QDialog* d) {
                // mid(6) drops "click ", so "click Yes" looks for the button whose object name is
                // "Yes", whatever its caption.
                if (action.startsWith("click "))
                    d->findChild<QPushButton*>(action.mid(6))->click();
                else if (action == "close")
                    d->close();
                else
                    for (const QString& key : action.split(u' ')) {
                        // Read afresh for each key, since Tab moves the focus: in "Tab Tab Enter"
                        // the first Tab goes from Yes to No, the second back to Yes, and Enter
                        // then presses Yes.
                        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : d;
                        // A name other than Enter or Tab is sent as Escape, so a new key needs a
                        // case of its own.
                        QTest::keyClick(target, key == "Enter" ? Qt::Key_Return
                                                : key == "Tab" ? Qt::Key_Tab
                                                               : Qt::Key_Escape);
                    }
            },
            &seen, "m", DialogKind::Confirmation, buttons, {});
        QCOMPARE(pressed, result);
    }

    void captionsAndLayout() {
        Seen seen;
        // A lone \r and a \r\n pair each become one line break: the two \r after "first" leave an
        // empty line, the pair after "second" does not.
        runWith([](QDialog* d) { d->reject(); }, &seen, "first\r\rsecond\r\nthird", DialogKind::Confirmation,
                DialogYes | DialogNo, {"Ja"});
        QCOMPARE(seen.caption, QStringLiteral("Caption"));
        QCOMPARE(seen.buttons, (QStringList{"Ja", "No"})); // one caption: the second keeps its own
        QCOMPARE(seen.text, QStringLiteral("first\n\nsecond\nthird"));
        Seen more;
        // More captions than buttons: the surplus one is dropped and adds no button.
        runWith([](QDialog* d) { d->reject(); }, &more, "x", DialogKind::Warning, DialogOk, {"Gut", "extra"});
        QCOMPARE(more.buttons, QStringList{"Gut"});
    }

    // A short question under a long caption: the window is wide enough for the window manager to show
    // the whole caption beside its buttons.
    void captionFitsTheFrame() {
        int width = 0;
        Seen seen;
        runWith(
            [&](QDialog* d) {
                width = d->width();
                d->reject();
            },
            &seen, "?", DialogKind::Confirmation, DialogYes | DialogNo, {});
        QVERIFY(width >= QFontMetrics(QApplication::font()).horizontalAdvance("Caption") + 100);
        int wide = 0;
        // runWith fixes the title to "Caption", so a longer one needs its own timer. wide can be
        // captured by reference because the lambda has run by the time showMessageDialog returns.
        QTimer::singleShot(0, [&] {
            wide = QApplication::activeModalWidget()->width();
            QApplication::activeModalWidget()->close();
        });
        const QString caption = QStringLiteral("Перезапустить "
                                               "приложение?");
        showMessageDialog("?", DialogKind::Confirmation, DialogYes | DialogNo, caption, {});
        QVERIFY(wide >= QFontMetrics(QApplication::font()).horizontalAdvance(caption) + 100);
    }

    void fixedFrameInTheMiddleOfTheScreen() {
        QWidget owner;
        owner.setGeometry(0, 0, 200, 100);
        owner.show();
        QRect frame;
        QSize least, most;
        Seen seen;
        runWith(
            [&](QDialog* d) {
                frame = d->frameGeometry();
                least = d->minimumSize();
                most = d->maximumSize();
                d->reject();
            },
            &seen, "m", DialogKind::Warning, DialogOk, {});
        QCOMPARE(least, most);
        // Within the decorations the frame gains once shown; the owner's middle is far from there.
        const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY((frame.center() - middle).manhattanLength() <= 10);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output has to be included at its end.
QTEST_MAIN(TstMessageDialog)
#include "tst_messagedialog.moc"
