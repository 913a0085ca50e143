/*
 * Shows an about dialog of fixed size: an information panel over falling characters, with a
 * picture hidden behind the panel. The constructor builds the widgets, starts the rain and loads
 * the images. From then on one timer advances the rain, whose changed cells are stored in a grid
 * that paintEvent draws from, and a second timer slides the panel aside. Mouse, paint and screen
 * events of the main widgets pass through eventFilter, which drags the window, paints the panel's
 * backdrop and switches between panel and picture.
 */
#include "aboutwindow.h"
#include "appidentity.h"
#include "messagedialog.h"
#include "translator.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>

namespace sweepfold {

namespace {

// The three values go into one arg() call, so a percent sign in an inserted part is not taken for
// a placeholder of a later one. The path must bring its own leading slash.
QString makerPage(const char* scheme, const char* path) {
    return QStringLiteral("%1://%2%3")
        .arg(QLatin1String(scheme), QLatin1String(SWEEPFOLD_SERVER_HOST), QLatin1String(path));
}

// The size is in logical pixels and the widget's pixel ratio is applied on top: 344 by 105 at a
// ratio of 2 asks for 688 by 210 real pixels, which keeps the drawing sharp.
QPixmap picture(const QString& name, QSize size, const QWidget* on) {
    return QIcon(QStringLiteral(":/about/%1.svg").arg(name)).pixmap(size, on->devicePixelRatioF());
}

} // namespace

// Kept whole: it makes the window's widgets in the order they stand on the screen, which is how a
// reader checks it against the window.
AboutWindow::AboutWindow(const QString& programFolder, std::function<void(QAbstractButton*, QMenu*)> showMenu,
                         QWidget* parent)
    : QDialog(parent), m_programFolder(programFolder),
      m_rain([](int n) { return n > 0 ? int(QRandomGenerator::global()->bounded(n)) : 0; }) {
    setObjectName(QStringLiteral("aboutWindow"));
    // CustomizeWindowHint drops the default title bar buttons, so only the title and the close
    // button asked for here remain.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Qt no longer clears the background before a paint, so paintEvent has to fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(446, 374);
    setWindowTitle(translate("About %s").replace(QLatin1String("%s"), appIdentity().product));
    // Child widgets inherit this palette, which gives the labels and buttons their colours without
    // setting each one.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    black.setColor(QPalette::ButtonText, Qt::white);
    black.setColor(QPalette::Button, QColor(40, 40, 40));
    setPalette(black);

    // The hidden picture lies under the information panel, centred in the window.
    m_picturePanel = new QFrame(this);
    // Made before the information panel, because later siblings are stacked above earlier ones. It
    // sits at 61, 77 and ends at 385, 297, wholly inside the panel's area of 48, 42 to 398, 333,
    // so the panel covers it.
    m_picturePanel->setObjectName(QStringLiteral("picturePanel"));
    m_picturePanel->setGeometry((446 - 324) / 2, (374 - 220) / 2, 324, 220);
    m_picturePanel->setAutoFillBackground(true);
    m_picturePanel->hide();
    m_picture = new QLabel(m_picturePanel);
    m_picture->setGeometry(2, 3, 320, 214);
    m_picture->setScaledContents(true);

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("infoPanel"));
    m_panel->setGeometry(48, 42, 350, 291);
    m_logo = new QLabel(m_panel);
    m_logo->setGeometry(3, 4, 344, 105);
    m_logo->setScaledContents(true);
    auto* frame = new QFrame(m_panel);
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(9, 122, 34, 34);
    // One pixel inside the 34 pixel box on each side, so the box's line stays visible around the
    // 32 pixel icon.
    m_icon = new QLabel(m_panel);
    m_icon->setObjectName(QStringLiteral("programIcon"));
    m_icon->setGeometry(10, 123, 32, 32);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    auto* name = new QLabel(appIdentity().product + u' ' + appIdentity().version, m_panel);
    name->setObjectName(QStringLiteral("productVersion"));
    name->setGeometry(49, 122, 290, 40);
    name->setWordWrap(true);
    QFont big = name->font();
    big.setPixelSize(16);
    name->setFont(big);

    auto* ok = new QPushButton(translate("OK"), m_panel);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setGeometry(49, 224, 122, 33);
    ok->setDefault(true);
    ok->setFont(big);
    m_infoButton = new QPushButton(translate("Info"), m_panel);
    m_infoButton->setObjectName(QStringLiteral("Info"));
    m_infoButton->setGeometry(177, 224, 122, 33);
    m_infoButton->setFont(big);
    m_infoButton->setLayoutDirection(Qt::RightToLeft); // the arrow at the right of the caption
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    m_menu = new QMenu(this);
    connect(m_menu->addAction(translate("Acknowledgements...")), &QAction::triggered, this, [] {
        QDesktopServices::openUrl(QUrl(makerPage("https", "/blog/credits-and-acknowledgements/")));
    });
    connect(m_menu->addAction(translate("How to uninstall...")), &QAction::triggered, this, [] {
        QDesktopServices::openUrl(QUrl(makerPage("http", "/blog/how-to-uninstall-kestova-software/")));
    });
    connect(m_menu->addAction(translate("License...")), &QAction::triggered, this, &AboutWindow::showLicense);
    // The caller decides how the menu is opened; the function is moved into the connection and
    // lives as long as that does.
    connect(m_infoButton, &QPushButton::clicked, this,
            [this, showMenu = std::move(showMenu)] { showMenu(m_infoButton, m_menu); });

    const QString home = makerPage("http", "/");
    auto* link = new QLabel(m_panel);
    link->setObjectName(QStringLiteral("homeLink"));
    // The colour is written into the link itself because rich text links do not take the
    // WindowText colour set above.
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color:#00ff00\">%2</a>")
                      .arg(home.toHtmlEscaped(), QLatin1String(SWEEPFOLD_SERVER_HOST)));
    link->setToolTip(home);
    link->setOpenExternalLinks(true);
    link->setAlignment(Qt::AlignCenter);
    link->setGeometry(4, 291 - 13 - 6, 342, 13);
    QFont small = link->font();
    small.setPixelSize(11);
    link->setFont(small);

    // Buttons are left out, so pressing them does not start a drag through their own events. The
    // window filters itself too, which catches presses on its bare area and its own screen
    // changes.
    for (QWidget* w :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(m_panel), static_cast<QWidget*>(m_icon),
          static_cast<QWidget*>(m_logo), static_cast<QWidget*>(name), static_cast<QWidget*>(m_picture)})
        w->installEventFilter(this);

    m_rainTimer = new QTimer(this);
    m_rainTimer->setInterval(50);
    connect(m_rainTimer, &QTimer::timeout, this, &AboutWindow::stepRain);
    m_slideTimer = new QTimer(this);
    m_slideTimer->setInterval(5);
    // From x = 48 in steps of 5 the panel passes the width of 446 at the 80th tick, at x = 448,
    // after about 0.4 seconds. It is then out of sight and the timer stops itself.
    connect(m_slideTimer, &QTimer::timeout, this, [this] {
        m_panel->move(m_panel->x() + 5, m_panel->y());
        if (m_panel->x() > width())
            m_slideTimer->stop();
    });

    // The rain must start first, since the grid takes its dimensions from it. The flag is set once
    // the cells exist, so that a resizeEvent cannot reset an unfinished grid.
    m_rain.start(frameGeometry().width(), frameGeometry().height());
    m_gridRows = m_rain.rows() + 2;
    m_cells.fill(CellState{}, m_rain.columns() * m_gridRows);
    m_rainStarted = true;
    m_rainTimer->start();
    loadPictures();
    centreOnScreen(this);
}

// Runs at construction and again when the window's screen changes, so it has to stay repeatable:
// it only replaces pixmaps and recomputes button sizes.
void AboutWindow::loadPictures() {
    m_logo->setPixmap(picture(QStringLiteral("logo"), m_logo->size(), this));
    m_picture->setPixmap(picture(QStringLiteral("cat"), m_picture->size(), this));
    m_infoButton->setIcon(QIcon(QStringLiteral(":/about/arrow.svg")));
    // The usual 122 pixels, wider where a language's caption needs it ("Información").
    auto* ok = m_panel->findChild<QPushButton*>(QStringLiteral("OK"));
    // Polishing applies the style and final font first; without it the size hints could be
    // measured with the wrong ones.
    ok->ensurePolished();
    m_infoButton->ensurePolished();
    ok->resize(std::max(122, ok->sizeHint().width()), 33);
    // right() is the last pixel inside the button: with OK at 49 and 122 wide it is 170, so Info
    // starts at 177, leaving a gap of 6. A wider OK pushes Info along.
    m_infoButton->setGeometry(ok->geometry().right() + 7, 224,
                              std::max(122, m_infoButton->sizeHint().width()), 33);
}

bool AboutWindow::sliding() const {
    return m_slideTimer->isActive();
}

void AboutWindow::stepRain() {
    // Only the cells a step changes are painted again, not the whole window.
    m_rain.step([this](const DigitalRain::Cell& cell) {
        // The rain may report cells outside the grid. They are dropped here, as the index below
        // would otherwise hit another row's cell or leave the array.
        if (cell.column < 0 || cell.column >= m_rain.columns() || cell.row < 0 || cell.row >= m_gridRows)
            return;
        m_cells[cell.row * m_rain.columns() + cell.column] = {cell.character, cell.colour.rgb()};
        update(cell.column * DigitalRain::kCellWidth, cell.row * DigitalRain::kCellHeight,
               DigitalRain::kCellWidth, DigitalRain::kCellHeight);
    });
}

// Draws from the stored grid alone and does not advance the rain, so an expose at any moment
// repeats the current picture.
void AboutWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    QFont font = painter.font();
    font.setPixelSize(DigitalRain::kCellHeight);
    painter.setFont(font);
    const QRect area = event->rect();
    const int firstColumn = std::max(0, area.left() / DigitalRain::kCellWidth);
    // right() and bottom() are inclusive, so the division gives the last cell touched. Were cells
    // 10 pixels wide, an area from x = 25 to 44 would need columns 2 to 4.
    const int lastColumn = std::min(m_rain.columns() - 1, area.right() / DigitalRain::kCellWidth);
    const int firstRow = std::max(0, area.top() / DigitalRain::kCellHeight);
    const int lastRow = std::min(m_gridRows - 1, area.bottom() / DigitalRain::kCellHeight);
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const CellState& cell = m_cells[row * m_rain.columns() + column];
            // The background is black already, so blanks and characters too dark to see need no
            // drawing.
            if (cell.character == u' ' || qGray(cell.colour) == 0)
                continue;
            const QRect box(column * DigitalRain::kCellWidth, row * DigitalRain::kCellHeight,
                            DigitalRain::kCellWidth, DigitalRain::kCellHeight);
            // Scattered cells share one bounding rectangle that can span most of the window;
            // testing the exact region skips the untouched cells between them.
            if (!event->region().intersects(box))
                continue;
            painter.setPen(QColor(cell.colour));
            painter.drawText(box, Qt::AlignCenter, QString(cell.character));
        }
}

void AboutWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A new size starts the rain over, with the matrix of the size it started with.
    if (!m_rainStarted)
        return;
    m_rain.reset();
    // Without a size argument fill() keeps the length, so the indexing by columns and m_gridRows
    // stays valid.
    m_cells.fill(CellState{});
    update();
}

// Ignored while the panel is moving. The picture is shown before the first step, so it is there to
// be uncovered as the panel slides off.
void AboutWindow::revealPicture() {
    if (m_slideTimer->isActive())
        return;
    m_picturePanel->show();
    m_slideTimer->start();
}

// Refused during the slide, because the running timer would push the panel away again after it was
// put back. Centring gives (446 - 350) / 2 = 48, the starting position.
void AboutWindow::hidePicture() {
    if (m_slideTimer->isActive())
        return;
    m_picturePanel->hide();
    m_panel->move((width() - m_panel->width()) / 2, m_panel->y());
}

void AboutWindow::showLicense() {
    // Looked for in the folder given to the constructor; when it is absent the user gets an error
    // box instead of a silent failure.
    const QString path = m_programFolder + QStringLiteral("/license.txt");
    if (QFileInfo::exists(path)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    showErrorBox(translate("File not found!"), translate("License"), this);
}

void AboutWindow::paintPanelBackground() {
    // Black under the logo, the name and the buttons, fading out over the last pixels of the edge so
    // that the falling characters run out softly instead of ending at a hard line.
    constexpr int kFeather = 14;
    QPainter painter(m_panel);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Each pass is one pixel further in and more opaque, with alpha rising from 6 at step 0 to 85
    // at step 13. The layers overlap, so the darkness builds up towards the solid centre drawn
    // last.
    for (int step = 0; step < kFeather; ++step) {
        painter.setBrush(QColor(0, 0, 0, 255 * (step + 1) / kFeather / 3));
        const QRectF r = QRectF(m_panel->rect()).adjusted(step, step, -step, -step);
        painter.drawRoundedRect(r, kFeather - step, kFeather - step);
    }
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(m_panel->rect()).adjusted(kFeather, kFeather, -kFeather, -kFeather), 4, 4);
}

// Acts on the events and then passes them on, so the widgets still handle them. Labels ignore
// mouse presses, so one press can arrive here again for the panel and then the window.
bool AboutWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        if (watched == m_icon)
            revealPicture();
        else if (watched == m_picture)
            hidePicture();
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton) {
            m_dragging = true;
            m_dragFrom = mouse->globalPosition().toPoint();
        }
        break;
    }
    case QEvent::MouseMove:
        if (m_dragging) {
            const QPoint now = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            // Storing the new position right after the move makes a repeat of the same event,
            // passed up to a parent, a shift of zero. Global coordinates are needed because local
            // ones change as the window moves.
            move(pos() + (now - m_dragFrom));
            m_dragFrom = now;
        }
        break;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    case QEvent::Paint:
        // Runs before the panel's own paint handling, so the backdrop lies beneath whatever the
        // panel and its children draw. The painter there is closed on return, before the panel
        // opens its own.
        if (watched == m_panel)
            paintPanelBackground();
        break;
    case QEvent::ScreenChangeInternal: // a screen of another pixel density
        if (watched == this)
            loadPictures();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace sweepfold
