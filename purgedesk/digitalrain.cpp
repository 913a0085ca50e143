/*
 * Keeps a grid of falling drops and turns each step into cells handed to a paint callback. start
 * stores the size and seeds through reset; step then draws each drop before moving it. The drops
 * live in a fixed array, of which the first m_dropCount are in use.
 */
#include "digitalrain.h"

namespace sweepfold {

DigitalRain::DigitalRain(Random random, QString characters)
    : m_random(std::move(random)), m_characters(std::move(characters)) {}

void DigitalRain::start(int outerWidth, int outerHeight) {
    m_frame = 0;
    m_width = outerWidth;
    m_height = outerHeight;
    reset();
}

void DigitalRain::reset() {
    m_columns = m_width / kCellWidth;
    m_rows = m_height / kCellHeight;
    m_dropCount = 0;
    for (int i = 0; i < 2 * m_columns; ++i)
        addDrop();
}

void DigitalRain::addDrop() {
    if (m_dropCount >= kMaxDrops || m_columns <= 0)
        return;
    Drop& d = m_drops[std::size_t(m_dropCount)];
    d.column = m_dropCount % m_columns;
    d.row = m_random(m_rows);
    d.speed = m_random(3) + 1;
    d.intensity = m_random(100);
    ++m_dropCount;
}

QColor DigitalRain::brightColour(int intensity) {
    const int b = intensity * 255 / 100;
    return QColor(b * 150 / 255, b, b * 100 / 255);
}

QColor DigitalRain::dimColour(int intensity) {
    const int d = intensity * 255 / 100 / 3;
    return QColor(d * 150 / 255, d, d * 100 / 255);
}

int DigitalRain::eraserRow(int row) const {
    int t = row - kTrail;
    // A loop, since one wrap may not be enough on a short matrix: with 20 rows and a head at 0,
    // -40 becomes -19, then 2.
    while (t < 0)
        t += m_rows + 1;
    return t;
}

void DigitalRain::drawDrop(Drop& drop, QChar c, const std::function<void(const Cell&)>& paint) const {
    drop.last = c;
    paint({drop.column, eraserRow(drop.row), u' ', Qt::black});
    if (drop.row > 0)
        paint({drop.column, drop.row - 1, drop.last, dimColour(drop.intensity)});
    paint({drop.column, drop.row, c, brightColour(drop.intensity)});
}

void DigitalRain::step(const std::function<void(const Cell&)>& paint) {
    for (int i = 0; i < m_dropCount; ++i) {
        Drop& d = m_drops[std::size_t(i)];
        const QChar c = m_characters.at(m_random(int(m_characters.size())));
        drawDrop(d, c, paint);
        if (m_frame % d.speed != 0)
            continue;
        // The head runs two rows past the last one: with 50 rows (0 to 49) it still reaches 51,
        // and 52 restarts it at 0 with a new speed and brightness.
        if (++d.row > m_rows + 1) {
            d.row = 0;
            d.speed = m_random(3) + 1;
            d.intensity = m_random(100);
        }
    }
    ++m_frame;
}

} // namespace sweepfold
