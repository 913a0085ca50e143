#pragma once
// The About window: the program's name, version and icon on a black window behind which characters
// keep falling; an Info menu with the maker's pages and the licence; a hidden picture under the panel.

#include "digitalrain.h"

#include <QDialog>
#include <QVector>
#include <functional>

class QAbstractButton;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace sweepfold {

class AboutWindow : public QDialog {
    Q_OBJECT
  public:
    // showMenu drops a menu below its button, with the main window's guard against reopening it.
    AboutWindow(const QString& programFolder, std::function<void(QAbstractButton*, QMenu*)> showMenu,
                QWidget* parent = nullptr);

    DigitalRain& rain() { return m_rain; }
    QFrame* infoPanel() const { return m_panel; }
    QFrame* pictureFrame() const { return m_picturePanel; }
    QLabel* iconLabel() const { return m_icon; }
    QLabel* pictureLabel() const { return m_picture; }
    QPushButton* infoButton() const { return m_infoButton; }
    QMenu* infoMenu() const { return m_menu; }
    bool sliding() const;
    // "License...": the licence beside the program in the desktop's viewer, or "File not found!".
    void showLicense();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void paintPanelBackground();
    void stepRain();
    void revealPicture();
    void hidePicture();
    void loadPictures();

    QString m_programFolder;
    DigitalRain m_rain;
    bool m_rainStarted = false;
    // What each cell shows now, so that a repaint of part of the window draws it again.
    struct CellState {
        QChar character = u' ';
        QRgb colour = qRgb(0, 0, 0);
    };
    QVector<CellState> m_cells;
    int m_gridRows = 0;
    QTimer* m_rainTimer = nullptr;
    QTimer* m_slideTimer = nullptr;
    QFrame* m_panel = nullptr;
    QFrame* m_picturePanel = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_logo = nullptr;
    QLabel* m_icon = nullptr;
    QPushButton* m_infoButton = nullptr;
    QMenu* m_menu = nullptr;
    bool m_dragging = false;
    QPoint m_dragFrom;
};

} // namespace sweepfold
