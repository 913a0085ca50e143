/*
 * Shows a small frameless offer of another version that manages its own life: the constructor
 * builds and places it, hidden, and starts three timers, so the caller need not show it. One timer
 * makes it grow into view, one counts down and shrinks it away, and one colours the link under the
 * pointer. Growing and shrinking share one animation object and its finished signal. Closing
 * deletes the popup, so whoever keeps a pointer to it must expect it to vanish.
 */
#include "updatepopup.h"
#include "appidentity.h"
#include "translator.h"
#include "webform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace sweepfold {

// Kept whole: it makes the window's widgets in the order they stand on the screen, which is how a
// reader checks it against the window.
UpdatePopup::UpdatePopup(const QString& latestVersion, const QString& downloadUrl, QWidget* focusOwner)
    // A tool window: no taskbar entry of its own, and above the other windows.
    : QWidget(focusOwner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_downloadUrl(downloadUrl), m_focusOwner(focusOwner) {
    setObjectName(QStringLiteral("updatePopup"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    // Sets minimum and maximum alike, and the size at once, so rect() below is already final; the
    // animations have to loosen the minimum first.
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::ArrowCursor);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setGeometry(rect());

    auto* icon = new QLabel(this);
    icon->setGeometry(4, 4, 60, 60);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(QApplication::windowIcon().pixmap(48, 48));

    m_title = new QLabel(translate("UPDATE AVAILABLE"), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setGeometry(70, 4, 224, 16);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    m_title->setFont(bold);

    m_link = new QLabel(this);
    m_link->setObjectName(QStringLiteral("link"));
    // The version in the text comes from the server; as plain text, markup in it is shown and not
    // interpreted.
    m_link->setTextFormat(Qt::PlainText);
    m_link->setText(translate("Click to download") + u' ' + appIdentity().product + u' ' + latestVersion);
    m_link->setGeometry(67, 23, 230, 44);
    m_link->setAlignment(Qt::AlignCenter);
    m_link->setWordWrap(true);
    m_link->setCursor(Qt::PointingHandCursor);
    QFont underlined = m_link->font();
    underlined.setUnderline(true);
    underlined.setPixelSize(13);
    m_link->setFont(underlined);
    m_link->installEventFilter(this);

    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setGeometry(kWidth - 23, 1, 22, 22);
    m_close->setFlat(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setIcon(QIcon::fromTheme(QStringLiteral("window-close"),
                                      style()->standardIcon(QStyle::SP_TitleBarCloseButton)));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    // Top right of the primary screen's free area, 5 pixels from its edges.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: on an area 1920 wide starting at
        // 0 it is 1919, and the popup ends 5 pixels short of 1920.
        move(area.right() + 1 - kWidth - 5, area.top() + 5);
    }

    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    m_startTimer->setInterval(1);
    connect(m_startTimer, &QTimer::timeout, this, &UpdatePopup::appear);
    m_startTimer->start();
    m_closeTimer = new QTimer(this);
    m_closeTimer->setInterval(1000);
    connect(m_closeTimer, &QTimer::timeout, this, &UpdatePopup::countDown);
    m_closeTimer->start();
    m_hoverTimer = new QTimer(this);
    m_hoverTimer->setInterval(100);
    connect(m_hoverTimer, &QTimer::timeout, this, &UpdatePopup::followPointer);
    m_hoverTimer->start();
}

QUrl UpdatePopup::linkTarget(const QString& downloadUrl) {
    // The address comes from the network: only a web page may be opened from it, never a file or a
    // program's scheme.
    const QUrl url(downloadUrl, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        return url;
    return QUrl(QStringLiteral("https://%1/").arg(serverHost()));
}

void UpdatePopup::animateTo(const QRect& from, const QRect& to, bool closeAfter) {
    if (!m_animation) {
        m_animation = new QPropertyAnimation(this, "geometry", this);
        m_animation->setDuration(100);
    }
    m_animation->stop();
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    // Handlers of the last run go, or the one from appear would fix the full size again at the end
    // of the shrinking. A caller's own handler must therefore be connected after this call.
    disconnect(m_animation, &QPropertyAnimation::finished, nullptr, nullptr);
    if (closeAfter)
        connect(m_animation, &QPropertyAnimation::finished, this, &QWidget::close);
    m_animation->start();
}

void UpdatePopup::appear() {
    const QRect full = geometry();
    // Without this the fixed minimum would hold the window at full size through the animation.
    setMinimumSize(1, 1);
    show();
    // Grows out of its centre; where the compositor places windows itself, it simply appears.
    animateTo(QRect(full.center(), QSize(1, 1)), full, false);
    // Connected after animateTo, which drops earlier handlers; it puts back the minimum that was
    // loosened above.
    connect(m_animation, &QPropertyAnimation::finished, this, [this] { setFixedSize(kWidth, kHeight); });
    if (m_focusOwner)
        m_focusOwner->activateWindow();
}

void UpdatePopup::countDown() {
    // With 3 left, the third tick starts the shrinking; the timer then stops so that it starts
    // only once.
    if (--m_secondsLeft > 0)
        return;
    m_closeTimer->stop();
    const QRect full = geometry();
    setMinimumSize(1, 1);
    animateTo(full, QRect(full.center(), QSize(1, 1)), true);
}

void UpdatePopup::followPointer() {
    const bool inside = m_link->rect().contains(m_link->mapFromGlobal(QCursor::pos()));
    QPalette p = m_link->palette();
    // Both colours come from the popup's palette, not the label's, so leaving the link restores
    // the usual one.
    p.setColor(QPalette::WindowText, palette().color(inside ? QPalette::Highlight : QPalette::WindowText));
    m_link->setPalette(p);
}

void UpdatePopup::openLink() {
    QDesktopServices::openUrl(linkTarget(m_downloadUrl));
    close();
}

bool UpdatePopup::eventFilter(QObject* watched, QEvent* event) {
    // The label keeps the mouse while the button is down, so a release can lie outside it;
    // pressing and then sliding off cancels the click.
    if (watched == m_link && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        m_link->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        openLink();
        return true;
    }
    // The link does not drag the window.
    if (watched == m_link && event->type() == QEvent::MouseButtonPress)
        return true;
    return QWidget::eventFilter(watched, event);
}

void UpdatePopup::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        m_dragging = true;
        m_dragFrom = event->globalPosition().toPoint();
    }
}

void UpdatePopup::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging)
        return;
    const QPoint now = event->globalPosition().toPoint();
    // Measured in screen coordinates, which do not shift as the window moves: from (100, 50) to
    // (104, 53) moves it by 4 and 3, and the next step counts from there.
    move(pos() + now - m_dragFrom);
    m_dragFrom = now;
}

void UpdatePopup::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
}

} // namespace sweepfold
