#pragma once
// The targets of a list, kept compactly: every path as UTF-8 in one buffer, every distinct mask once.
// A list of millions of targets costs little more than its file, instead of a string object, a
// UTF-16 copy and a hash node per row.

#include "jobfile.h"
#include "podbuffer.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <cstring>
#include <iterator>
#include <vector>

namespace sweepfold {

class TargetStore {
  public:
    TargetStore() = default;
    explicit TargetStore(const QList<Target>& targets);

    qsizetype size() const { return qsizetype(m_rows.size()); }
    bool isEmpty() const { return m_rows.size() == 0; }
    Target at(qsizetype row) const { return {pathAt(row), maskAt(row)}; }
    QString pathAt(qsizetype row) const;
    const QString& maskAt(qsizetype row) const { return m_masks[m_rows[std::size_t(row)].mask]; }
    // The path as stored: the UTF-8 of a valid text, so byte equality is text equality.
    QByteArrayView pathBytes(qsizetype row) const {
        const Row& r = m_rows[std::size_t(row)];
        return QByteArrayView(m_bytes.data() + r.offset, qsizetype(r.length));
    }

    // Rows are stored as given; what may be a target is for the caller to decide.
    void append(const Target& target);
    // Appends unless a row has the same path (exact, case-sensitive) with the same mask already; false
    // then. Fast on long
    // lists: an index is built on the first call and kept while rows are only appended.
    bool appendUnlessListed(const Target& target);
    void set(qsizetype row, const Target& target);
    void setMask(qsizetype row, const QString& mask) { m_rows[std::size_t(row)].mask = maskId(mask); }
    // rows sorted ascending, without repeats.
    void removeRows(const QList<int>& rows);
    void clear();

    QList<Target> toList() const;

    class const_iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Target;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = Target;
        const_iterator(const TargetStore* store, qsizetype row) : m_store(store), m_row(row) {}
        Target operator*() const { return m_store->at(m_row); }
        const_iterator& operator++() {
            ++m_row;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_row == other.m_row; }

      private:
        const TargetStore* m_store;
        qsizetype m_row;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

  private:
    struct Row {
        std::size_t offset;
        quint32 length;
        quint32 mask;
    };
    quint32 maskId(const QString& mask);
    void appendRow(QByteArrayView path, const QString& mask);
    void buildIndex(std::size_t rows) const;
    bool find(QByteArrayView path, quint32 mask, std::size_t hash) const; // mask: its id
    void indexInsert(quint32 row, std::size_t hash) const;
    void dropIndex() const;
    void compactIfWasteful();

    PodBuffer<char> m_bytes;
    PodBuffer<Row> m_rows;
    // Bytes of m_bytes that no row points at any more, after edits and removals.
    std::size_t m_unused = 0;
    QList<QString> m_masks;
    QHash<QString, quint32> m_maskIds;
    // Open addressing over rows; empty while not built. A slot holds row + 1 in its low half (0: free)
    // and the high half of its path's hash in the other, so that a search rarely reads a path that
    // cannot match, and one memory access serves both.
    mutable std::vector<quint64> m_index;
};

} // namespace sweepfold
