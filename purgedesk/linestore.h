#pragma once
// Many lines of text kept as UTF-8 bytes in one buffer: a preview of a million files costs two
// allocations instead of a million, and a line becomes a QString only when it is shown or copied.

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

namespace detail {

// A growing array of trivially copyable items kept with realloc: a large one grows by remapping its
// pages rather than by copying them, so a long listing is neither copied again and again nor made
// to touch fresh memory at every doubling.
template <typename T> class GrowingArray {
  public:
    GrowingArray() = default;
    ~GrowingArray() { std::free(m_data); }
    GrowingArray(GrowingArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    GrowingArray& operator=(GrowingArray&& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    GrowingArray(const GrowingArray& other) { append(other.m_data, other.m_size); }
    GrowingArray& operator=(const GrowingArray& other) {
        if (this != &other) {
            m_size = 0;
            append(other.m_data, other.m_size);
        }
        return *this;
    }

    void append(const T* items, std::size_t count) {
        reserve(m_size + count);
        if (count > 0)
            std::memcpy(m_data + m_size, items, count * sizeof(T));
        m_size += count;
    }
    void push(T item) { append(&item, 1); }
    std::size_t size() const { return m_size; }
    const T* data() const { return m_data; }
    T* data() { return m_data; }
    const T& operator[](std::size_t i) const { return m_data[i]; }

  private:
    void reserve(std::size_t wanted) {
        if (wanted <= m_capacity)
            return;
        const std::size_t capacity = std::max(wanted, m_capacity * 2 + 64);
        T* grown = static_cast<T*>(std::realloc(m_data, capacity * sizeof(T)));
        if (!grown)
            throw std::bad_alloc();
        m_data = grown;
        m_capacity = capacity;
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

} // namespace detail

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
        last.ends.push(last.bytes.size());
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
        detail::GrowingArray<char> bytes;
        detail::GrowingArray<std::size_t> ends;
    };
    std::vector<Segment> m_segments;
    std::vector<qsizetype> m_firstLines; // the first line of each segment
    qsizetype m_size = 0;
};

} // namespace sweepfold
