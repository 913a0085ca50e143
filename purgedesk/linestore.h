#pragma once
// Many lines of text kept as UTF-8 bytes in one buffer: a preview of a million files costs two
// allocations instead of a million, and a line becomes a QString only when it is shown or copied.

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace sweepfold {

class LineStore {
  public:
    void append(std::string_view bytes) {
        m_bytes.append(bytes);
        m_ends.push_back(m_bytes.size());
    }
    void append(const QString& line) {
        const QByteArray utf8 = line.toUtf8();
        append(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }
    void append(const LineStore& other) {
        const std::size_t base = m_bytes.size();
        m_bytes.append(other.m_bytes);
        for (std::size_t end : other.m_ends)
            m_ends.push_back(base + end);
    }
    qsizetype size() const { return qsizetype(m_ends.size()); }
    bool isEmpty() const { return m_ends.empty(); }
    std::string_view bytesAt(qsizetype i) const {
        const std::size_t begin = i == 0 ? 0 : m_ends[std::size_t(i) - 1];
        return std::string_view(m_bytes).substr(begin, m_ends[std::size_t(i)] - begin);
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
    std::string m_bytes;
    std::vector<std::size_t> m_ends;
};

} // namespace sweepfold
