// The About window: the arithmetic of the falling characters, the hidden picture's slide, the Info
// menu's guard and the licence.
#include "aboutwindow.h"
#include "appfixture.h"
#include "digitalrain.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace sweepfold;

// The rain tests replace both the random source and the drawing with lambdas, so drops are fixed
// numbers and cells land in a list without any painting. The window tests build a real AboutWindow
// and pass it a callback that takes the place of opening the Info menu. Each slot makes its own
// rain or window, so none depends on another having run; the slots ending in _data supply rows to
// the slot of the same name.
class TstAboutWindow : public QObject {
    Q_OBJECT

    // Always the largest value: a drop is as slow as it can be and as bright as it can be.
    static int highest(int n) { return n - 1; }

    // Keeps the cells in the order drawDrop emits them, which cellsOfADrop relies on to tell
    // eraser, dim cell and head apart.
    static QList<DigitalRain::Cell> cellsOf(DigitalRain& rain, DigitalRain::Drop& drop) {
        QList<DigitalRain::Cell> cells;
        rain.drawDrop(drop, u'k', [&](const DigitalRain::Cell& c) { cells << c; });
        return cells;
    }

  private slots:
    void matrixOfAWindow() {
        DigitalRain rain(highest);
        rain.start(446, 402);
        QCOMPARE(rain.columns(), 55);
        QCOMPARE(rain.rows(), 33);
        // Two rounds over 55 columns give 110 drops, so drop 56 falls in column 56 - 55 = 1.
        QCOMPARE(rain.dropCount(), 110);
        QCOMPARE(rain.drop(56).column, 1); // two drops a column, the second round from the left again
        QCOMPARE(rain.drop(0).speed, 3);
        QCOMPARE(rain.drop(0).intensity, 99);
    }

    void cellsOfADrop_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("eraserRow");
        QTest::addColumn<int>("cells");
        // 33 rows: the eraser wraps within 34.
        QTest::newRow("row 3 wraps once") << 3 << 3 - 40 + 2 * 34 << 3;
        // The eraser trails 40 rows behind the head: 0 - 40 = -40, and two turns of 34 bring it to
        // 28. With no row above the head, only eraser and head remain.
        QTest::newRow("row 0: no dim cell above the head") << 0 << -40 + 2 * 34 << 2;
        // Row 40 lies below the 33 visible rows, yet all three cells are still expected; the
        // eraser is at 40 - 40 = 0.
        QTest::newRow("row 40: no wrap") << 40 << 0 << 3;
    }
    void cellsOfADrop() {
        QFETCH(int, row);
        QFETCH(int, eraserRow);
        QFETCH(int, cells);
        DigitalRain rain(highest);
        rain.start(446, 402);
        DigitalRain::Drop& drop = rain.drop(0);
        drop.row = row;
        const QList<DigitalRain::Cell> drawn = cellsOf(rain, drop);
        QCOMPARE(drawn.size(), cells);
        // The black eraser comes first and the head last, with the dim cell between them when
        // there is one.
        QCOMPARE(drawn.first().row, eraserRow);
        QCOMPARE(drawn.first().colour, QColor(Qt::black));
        QCOMPARE(drawn.last().row, row);
        QCOMPARE(drawn.last().character, u'k');
        if (cells == 3)
            QCOMPARE(drawn.at(1).row, row - 1);
    }

    void colours_data() {
        QTest::addColumn<int>("intensity");
        QTest::addColumn<QColor>("bright");
        QTest::addColumn<QColor>("dim");
        QTest::newRow("0: black on black") << 0 << QColor(0, 0, 0) << QColor(0, 0, 0);
        // Each dim channel is a third of the bright one, rounded down: 148 to 49, 252 to 84, 98 to
        // 32.
        QTest::newRow("99") << 99 << QColor(148, 252, 98) << QColor(49, 84, 32);
    }
    void colours() {
        QFETCH(int, intensity);
        QFETCH(QColor, bright);
        QFETCH(QColor, dim);
        QCOMPARE(DigitalRain::brightColour(intensity), bright);
        QCOMPARE(DigitalRain::dimColour(intensity), dim);
    }

    void dropRestartsAtTheTop() {
        int next = 0;
        // Random answers in turn: 0, 1, 2, ... modulo n.
        DigitalRain rain([&next](int n) { return next++ % n; });
        rain.start(446, 402);
        DigitalRain::Drop& drop = rain.drop(3);
        // With 33 rows this is row 34, the position from which the next move goes back to row 0 in
        // the same column.
        drop.row = rain.rows() + 1;
        drop.speed = 1;
        const int column = drop.column;
        rain.step([](const DigitalRain::Cell&) {});
        QCOMPARE(drop.row, 0);
        QCOMPARE(drop.column, column);
        QVERIFY(drop.speed >= 1 && drop.speed <= 3);
        // One row short of it, the drop just moves on.
        drop.row = rain.rows();
        // The restart drew a new speed, possibly above 1; a speed of 1 makes the drop move on the
        // very next step.
        drop.speed = 1;
        rain.step([](const DigitalRain::Cell&) {});
        QCOMPARE(drop.row, rain.rows() + 1);
    }

    void hiddenPicture() {
        AboutWindow w(QDir::tempPath(), [](QAbstractButton*, QMenu*) {});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Taken before the slide, as the position the panel must return to exactly.
        const int centred = w.infoPanel()->x();
        QTest::mouseDClick(w.iconLabel(), Qt::LeftButton);
        QVERIFY(w.sliding());
        QVERIFY(w.pictureFrame()->isVisible());
        // A double-click during the slide changes nothing.
        QTest::mouseDClick(w.pictureLabel(), Qt::LeftButton);
        QVERIFY(w.pictureFrame()->isVisible());
        QTRY_VERIFY(!w.sliding());
        // The slide ends with the panel wholly past the window's right edge.
        QVERIFY(w.infoPanel()->x() > w.width());
        QTest::mouseDClick(w.pictureLabel(), Qt::LeftButton);
        // Going back has no slide to wait for: the picture is gone and the panel back as soon as
        // the double-click returns.
        QVERIFY(!w.pictureFrame()->isVisible());
        QCOMPARE(w.infoPanel()->x(), centred);
        // And again, as often as wanted.
        QTest::mouseDClick(w.iconLabel(), Qt::LeftButton);
        QVERIFY(w.sliding());
    }

    void infoMenuGoesThroughTheButtonGuard() {
        QList<QMenu*> asked;
        // The lambda names w while w is still being constructed; that works because it is called
        // only by the click below.
        AboutWindow w(QDir::tempPath(), [&](QAbstractButton* b, QMenu* m) {
            QCOMPARE(b, w.infoButton());
            asked << m;
        });
        w.infoButton()->click();
        QCOMPARE(asked, QList<QMenu*>{w.infoMenu()});
        QStringList items;
        for (QAction* a : w.infoMenu()->actions())
            items << a->text();
        QCOMPARE(items, (QStringList{"Acknowledgements...", "How to uninstall...", "License..."}));
    }

    void missingLicense() {
        QTemporaryDir empty;
        AboutWindow w(empty.path(), [](QAbstractButton*, QMenu*) {});
        QString title, text;
        // Queued before showLicense, which blocks in the message box's own event loop; the timer
        // fires inside that loop, copies the texts while the box exists, then closes it so the
        // call can return. If no box appears, both strings stay empty and the comparisons fail.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!testsupport::messageBoxText(box).isNull()) {
                title = box->windowTitle();
                text = testsupport::messageBoxText(box);
                box->close();
            }
        });
        w.showLicense();
        QCOMPARE(title, QStringLiteral("License"));
        QCOMPARE(text, QStringLiteral("File not found!"));
    }

    void escapeOnTheButtonsCloses() {
        AboutWindow w(QDir::tempPath(), [](QAbstractButton*, QMenu*) {});
        w.show();
        // Waits for an active window, not just an exposed one, because keyboard focus needs it.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.infoButton()->setFocus();
        QTest::keyClick(w.infoButton(), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }
};

QTEST_MAIN(TstAboutWindow)
#include "tst_aboutwindow.moc"
