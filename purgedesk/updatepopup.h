#pragma once
// The small borderless notice "UPDATE AVAILABLE" at the top-right corner of the primary screen: it
// lives about 11 seconds, can be dragged, and its link opens the download address.

#include <QPoint>
#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace sweepfold {

class UpdatePopup : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 68;
    static constexpr int kLifeSeconds = 11;

    // Belongs to focusOwner (the main window), which keeps the keyboard focus when the popup shows.
    UpdatePopup(const QString& latestVersion, const QString& downloadUrl, QWidget* focusOwner);

    // Where the link leads: the download address when it is a web address, else the maker's home page.
    static QUrl linkTarget(const QString& downloadUrl);

    QLabel* titleLabel() const { return m_title; }
    QLabel* linkLabel() const { return m_link; }
    QPushButton* closeButton() const { return m_close; }
    int secondsLeft() const { return m_secondsLeft; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void appear();
    void countDown();
    void followPointer();
    void openLink();
    void animateTo(const QRect& from, const QRect& to, bool closeAfter);

    QString m_downloadUrl;
    QWidget* m_focusOwner;
    QLabel* m_title = nullptr;
    QLabel* m_link = nullptr;
    QPushButton* m_close = nullptr;
    QTimer* m_startTimer = nullptr;
    QTimer* m_closeTimer = nullptr;
    QTimer* m_hoverTimer = nullptr;
    QPropertyAnimation* m_animation = nullptr;
    int m_secondsLeft = kLifeSeconds;
    bool m_dragging = false;
    QPoint m_dragFrom;
};

} // namespace sweepfold
