#include "targetstore.h"
#include "textfile.h"

#include <QHashFunctions>

#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace sweepfold {

namespace {

// Eight bytes at a time with a multiply-and-fold step: several times faster than the general string
// hash on long paths, which loading a list of millions of rows feels. Seeded per process, so a list
// cannot be made to collide on every machine alike.
std::size_t hashOf(QByteArrayView bytes) {
    static const std::uint64_t seed = QHashSeed::globalSeed() | 1;
    const char* p = bytes.data();
    std::size_t n = std::size_t(bytes.size());
    std::uint64_t h = seed ^ (n * 0x9E3779B97F4A7C15ull);
    auto mix = [](std::uint64_t x) {
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        return x;
    };
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = mix(h ^ word) * 0x94D049BB133111EBull;
    }
    std::uint64_t last = 0;
    std::memcpy(&last, p, n);
    return std::size_t(mix(mix(h ^ last) * 0x94D049BB133111EBull));
}

// A target is its path and its mask together: two masks on one folder are two targets.
std::size_t keyOf(QByteArrayView path, quint32 mask) {
    return hashOf(path) ^ (std::size_t(mask) * 0x9E3779B97F4A7C15ull);
}

// The slot comes from the low bits of the hash, the tag from the high ones.
quint64 tagOf(std::size_t hash) {
    return quint64(hash) & 0xFFFFFFFF00000000ull;
}

} // namespace

TargetStore::TargetStore(const QList<Target>& targets) {
    for (const Target& t : targets)
        append(t);
}

QString TargetStore::pathAt(qsizetype row) const {
    // A path may begin with U+FEFF, which plain UTF-8 decoding would drop as a byte-order mark.
    return decodeUtf8(pathBytes(row));
}

quint32 TargetStore::maskId(const QString& mask) {
    const auto it = m_maskIds.constFind(mask);
    if (it != m_maskIds.cend())
        return *it;
    const auto id = quint32(m_masks.size());
    m_masks.append(mask);
    m_maskIds.insert(mask, id);
    return id;
}

void TargetStore::appendRow(QByteArrayView path, const QString& mask) {
    if (m_rows.size() >= std::numeric_limits<quint32>::max() - 1 ||
        std::size_t(path.size()) > std::numeric_limits<quint32>::max())
        throw std::length_error("target list too long");
    m_rows.push_back({m_bytes.size(), quint32(path.size()), maskId(mask)});
    m_bytes.append(path.data(), std::size_t(path.size()));
}

void TargetStore::append(const Target& target) {
    const QByteArray path = target.path.toUtf8();
    appendRow(path, target.mask);
    if (!m_index.empty()) {
        // Kept at most half full, so that a search meets a free slot soon.
        if (m_rows.size() * 2 > m_index.size())
            dropIndex();
        else
            indexInsert(quint32(m_rows.size() - 1), keyOf(path, m_rows[m_rows.size() - 1].mask));
    }
}

bool TargetStore::appendUnlessListed(const Target& target) {
    const QByteArray path = target.path.toUtf8();
    if (m_rows.size() * 2 >= m_index.size())
        buildIndex(m_rows.size() + 1);
    const quint32 mask = maskId(target.mask);
    const std::size_t hash = keyOf(path, mask);
    if (find(path, mask, hash))
        return false;
    appendRow(path, target.mask);
    indexInsert(quint32(m_rows.size() - 1), hash);
    return true;
}

void TargetStore::set(qsizetype row, const Target& target) {
    const QByteArray path = target.path.toUtf8();
    Row& r = m_rows[std::size_t(row)];
    m_unused += r.length;
    r.offset = m_bytes.size();
    r.length = quint32(path.size());
    r.mask = maskId(target.mask);
    m_bytes.append(path.constData(), std::size_t(path.size()));
    dropIndex();
    compactIfWasteful();
}

void TargetStore::removeRows(const QList<int>& rows) {
    if (rows.isEmpty())
        return;
    // One pass: every kept row moves once, however scattered the removed ones are.
    std::size_t kept = std::size_t(rows.first());
    qsizetype next = 0;
    for (std::size_t i = kept; i < m_rows.size(); ++i) {
        if (next < rows.size() && std::size_t(rows[next]) == i) {
            m_unused += m_rows[i].length;
            ++next;
            continue;
        }
        m_rows[kept++] = m_rows[i];
    }
    m_rows.truncate(kept);
    dropIndex();
    compactIfWasteful();
}

void TargetStore::clear() {
    *this = TargetStore();
}

void TargetStore::compactIfWasteful() {
    if (m_rows.size() == 0) {
        m_bytes.clear();
        m_unused = 0;
        return;
    }
    if (m_unused < (1u << 20) || m_unused < m_bytes.size() / 2)
        return;
    PodBuffer<char> bytes;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row& r = m_rows[i];
        const std::size_t offset = bytes.size();
        bytes.append(m_bytes.data() + r.offset, r.length);
        r.offset = offset;
    }
    m_bytes = std::move(bytes);
    m_unused = 0;
}

void TargetStore::dropIndex() const {
    // Freed, not only emptied: the next index is built larger, and both would be held at once.
    std::vector<quint64>().swap(m_index);
}

void TargetStore::indexInsert(quint32 row, std::size_t hash) const {
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        if (m_index[slot] == 0) {
            m_index[slot] = tagOf(hash) | (quint64(row) + 1);
            return;
        }
    }
}

void TargetStore::buildIndex(std::size_t rows) const {
    dropIndex();
    // At most half full, and at least a quarter: appending rebuilds it only each time the list doubles.
    const std::size_t slotCount = std::bit_ceil(std::max<std::size_t>(64, rows * 2 + 2));
    m_index.assign(slotCount, 0);
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        indexInsert(quint32(i), keyOf(pathBytes(qsizetype(i)), m_rows[i].mask));
}

bool TargetStore::find(QByteArrayView path, quint32 mask, std::size_t hash) const {
    const quint64 tag = tagOf(hash);
    const std::size_t lastSlot = m_index.size() - 1;
    for (std::size_t slot = hash & lastSlot; m_index[slot] != 0; slot = (slot + 1) & lastSlot) {
        const quint64 entry = m_index[slot];
        const qsizetype row = qsizetype(entry & 0xFFFFFFFFu) - 1;
        if ((entry & 0xFFFFFFFF00000000ull) == tag && m_rows[std::size_t(row)].mask == mask &&
            pathBytes(row) == path)
            return true;
    }
    return false;
}

QList<Target> TargetStore::toList() const {
    QList<Target> list;
    list.reserve(size());
    for (const Target& t : *this)
        list.append(t);
    return list;
}

} // namespace sweepfold
