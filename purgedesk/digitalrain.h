#pragma once
// The falling characters behind the About window: drops of characters running down columns, each
// with its own speed and brightness, a bright head, a dim cell above it and a trail that an eraser
// 40 rows behind wipes away. Only the arithmetic lives here; the window paints the cells it is told.

#include <QColor>
#include <QString>

#include <array>
#include <functional>

namespace sweepfold {

class DigitalRain {
  public:
    static constexpr int kMaxDrops = 5000;
    static constexpr int kCellWidth = 8;
    static constexpr int kCellHeight = 12;
    static constexpr int kTrail = 40;

    struct Drop {
        int column = 0;
        int row = 0;       // the head's row
        int speed = 1;     // moves on every speed-th step, 1 to 3
        int intensity = 0; // brightness, 0 to 99
        QChar last;        // the character drawn last
    };
    // One cell to paint: an erased cell is a blank in black.
    struct Cell {
        int column;
        int row;
        QChar character;
        QColor colour;
    };
    // A uniform integer from 0 to n - 1.
    using Random = std::function<int(int n)>;

    explicit DigitalRain(Random random, QString characters = QStringLiteral("kes"));

    // Sizes the matrix from the window's outer size and seeds two drops per column.
    void start(int outerWidth, int outerHeight);
    // Seeds anew with the size taken at start.
    void reset();
    // One step: every drop draws its cells through paint, then moves if its speed says so.
    void step(const std::function<void(const Cell&)>& paint);

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    int dropCount() const { return m_dropCount; }
    int frame() const { return m_frame; }
    Drop& drop(int i) { return m_drops[std::size_t(i)]; }

    static QColor brightColour(int intensity);
    static QColor dimColour(int intensity);
    // The row the eraser wipes for a head at row: 40 rows above, wrapping within rows() + 1.
    int eraserRow(int row) const;
    // Draws one drop's cells with character c (the step's work for one drop, before it moves).
    void drawDrop(Drop& drop, QChar c, const std::function<void(const Cell&)>& paint) const;

  private:
    void addDrop();

    Random m_random;
    QString m_characters;
    std::array<Drop, kMaxDrops> m_drops{};
    int m_dropCount = 0;
    int m_frame = 0;
    int m_width = 0;
    int m_height = 0;
    int m_columns = 0;
    int m_rows = 0;
};

} // namespace sweepfold
