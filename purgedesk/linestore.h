#pragma once
// Many lines of text kept as UTF-8 bytes in one buffer: a preview of a million files costs two
// allocations instead of a million, and a line becomes a QString only when it is shown or copied.

#include "podbuffer.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace sweepfold {

// Kept in segments: the lines of several walks (the folders a preview walks at once) join without
// being copied.
class LineStore {
  public:
    void append(std::string_view bytes) {
        if (m_segments.empty()) {
            m_segments.emplace_back();
            m_firstLines.push_back(m_size);
        }
        Segment& last = m_segments.back();
        last.bytes.append(bytes.data(), bytes.size());
        last.ends.push_back(last.bytes.size());
        ++m_size;
    }
    void append(const QString& line) {
        const QByteArray utf8 = line.toUtf8();
        append(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }
    // Takes other's lines over, after this one's.
    void append(LineStore&& other) {
        for (Segment& segment : other.m_segments) {
            if (segment.ends.size() == 0)
                continue;
            m_firstLines.push_back(m_size);
            m_size += qsizetype(segment.ends.size());
            m_segments.push_back(std::move(segment));
        }
        other = LineStore();
    }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    std::string_view bytesAt(qsizetype i) const {
        // The segment holding line i: the last one that begins at or before it.
        const auto after = std::upper_bound(m_firstLines.begin(), m_firstLines.end(), i);
        const std::size_t s = std::size_t(after - m_firstLines.begin()) - 1;
        const Segment& segment = m_segments[s];
        const std::size_t n = std::size_t(i - m_firstLines[s]);
        const std::size_t begin = n == 0 ? 0 : segment.ends[n - 1];
        return std::string_view(segment.bytes.data() + begin, segment.ends[n] - begin);
    }
    // File names that are not valid UTF-8 still show, with replacement characters.
    QString at(qsizetype i) const {
        const std::string_view b = bytesAt(i);
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }
    QStringList toStringList() const {
        QStringList out;
        out.reserve(size());
        for (qsizetype i = 0; i < size(); ++i)
            out.append(at(i));
        return out;
    }

  private:
    struct Segment {
        PodBuffer<char> bytes;
        PodBuffer<std::size_t> ends;
    };
    std::vector<Segment> m_segments;
    std::vector<qsizetype> m_firstLines; // the first line of each segment
    qsizetype m_size = 0;
};

} // namespace sweepfold
