#include "filemask.h"

#include <QByteArray>

namespace sweepfold {

namespace {

constexpr int kMaxStarGroups = 30;
// Bytes that are not part of valid UTF-8 get code points no valid character has, so they only ever
// match "*", "?" or a negated set.
constexpr char32_t kRawByteBase = 0x110000;

char32_t foldAscii(char32_t c) {
    return (c >= U'A' && c <= U'Z') ? c + 32 : c;
}

// The character at byte i of s and its length in bytes, the one UTF-8 reading of paths and masks: a
// byte that starts no valid character stands for itself.
inline char32_t charAt(std::string_view s, std::size_t i, std::size_t* len) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        *len = 1;
        return b;
    }
    int n = 0;
    char32_t cp = 0, min = 0;
    if ((b & 0xE0) == 0xC0)
        n = 2, cp = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0)
        n = 3, cp = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0)
        n = 4, cp = b & 0x07, min = 0x10000;
    bool ok = n > 0 && i + n <= s.size();
    for (int k = 1; ok && k < n; ++k) {
        ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    *len = ok ? std::size_t(n) : 1;
    return ok ? cp : kRawByteBase + b;
}

} // namespace

std::u32string decodePathCharacters(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0, len = 0; i < s.size(); i += len)
        out.push_back(charAt(s, i, &len));
    return out;
}

// One pass over the mask's characters: the sets' states ("[", "!", ranges) live across iterations, so
// the pass stays whole.
FileMask::FileMask(const QString& mask) {
    const std::u32string m = decodePathCharacters(mask.toUtf8().toStdString());
    int starGroups = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const char32_t c = m[i];
        if (c == U'*') {
            if (m_tokens.empty() || m_tokens.back().kind != Kind::Star) {
                m_tokens.push_back({Kind::Star});
                ++starGroups;
            }
        } else if (c == U'?') {
            if (i == 0 || m[i - 1] != U'*')
                m_tokens.push_back({Kind::Any});
        } else if (c == U'[') {
            Set set;
            std::size_t j = i + 1;
            if (j < m.size() && m[j] == U'!') {
                set.negated = true;
                ++j;
            }
            bool closed = false;
            for (; j < m.size(); ++j) {
                if (m[j] == U']') {
                    closed = true;
                    break;
                }
                const bool setStart = j == i + 1 + (set.negated ? 1 : 0);
                if (m[j] == U'-' && (setStart || j + 1 >= m.size() || m[j + 1] != U']')) {
                    m_error = QStringLiteral("Invalid mask: \"-\" without a character before it");
                    return;
                }
                const char32_t lo = m[j];
                if (j + 2 < m.size() && m[j + 1] == U'-' && m[j + 2] != U']') {
                    const char32_t hi = m[j + 2];
                    if (lo <= hi)
                        set.ranges.emplace_back(lo, hi);
                    j += 2;
                } else {
                    set.ranges.emplace_back(lo, lo);
                }
            }
            if (!closed) {
                m_error = QStringLiteral("Invalid mask: a set is not closed");
                return;
            }
            if (j == i + 1 + (set.negated ? 1 : 0)) {
                m_error = QStringLiteral("Invalid mask: an empty set");
                return;
            }
            m_sets.push_back(std::move(set));
            m_tokens.push_back({Kind::Set, 0, int(m_sets.size() - 1)});
            i = j;
        } else {
            m_tokens.push_back({Kind::Literal, c});
        }
    }
    if (starGroups > kMaxStarGroups) {
        m_error = QStringLiteral("Invalid mask: more than %1 groups of \"*\"").arg(kMaxStarGroups);
        return;
    }
    m_asciiSuffix = !m_tokens.empty() && m_tokens.front().kind == Kind::Star;
    for (std::size_t i = 1; m_asciiSuffix && i < m_tokens.size(); ++i) {
        m_asciiSuffix = m_tokens[i].kind == Kind::Literal && m_tokens[i].ch < 0x80;
        if (m_asciiSuffix)
            m_suffix.push_back(char(foldAscii(m_tokens[i].ch)));
    }
}

bool FileMask::tokenMatches(const Token& t, char32_t c) const {
    switch (t.kind) {
    case Kind::Any:
        return true;
    case Kind::Literal:
        return foldAscii(t.ch) == foldAscii(c);
    case Kind::Set: {
        const Set& set = m_sets[t.set];
        const char32_t folded = foldAscii(c);
        const char32_t upper = (folded >= U'a' && folded <= U'z') ? folded - 32 : folded;
        bool in = false;
        for (const auto& [lo, hi] : set.ranges)
            if ((folded >= lo && folded <= hi) || (upper >= lo && upper <= hi)) {
                in = true;
                break;
            }
        return in != set.negated;
    }
    case Kind::Star:
        break;
    }
    return false;
}

bool FileMask::matchesBytes(std::string_view s) const {
    // Greedy with one backtrack point, the last "*" seen; positions are byte offsets and characters
    // are decoded as they are met, so nothing is allocated. Linear in practice, quadratic at worst.
    std::size_t t = 0, p = 0;
    std::size_t starToken = std::string::npos, starPos = 0;
    while (p < s.size()) {
        std::size_t len = 1;
        if (t < m_tokens.size() && m_tokens[t].kind == Kind::Star) {
            // A "*" at the end matches whatever is left.
            if (t + 1 == m_tokens.size())
                return true;
            starToken = t++;
            starPos = p;
        } else if (t < m_tokens.size() && tokenMatches(m_tokens[t], charAt(s, p, &len))) {
            ++t;
            p += len;
        } else if (starToken != std::string::npos) {
            t = starToken + 1;
            charAt(s, starPos, &len);
            p = starPos += len;
            // What follows the "*" is a plain ASCII character: go straight to its next place. An
            // ASCII byte is a character of its own in any case, so no character is cut.
            if (const Token& next = m_tokens[t]; next.kind == Kind::Literal && next.ch < 0x80) {
                const char lower = char(foldAscii(next.ch));
                const char upper = lower >= 'a' && lower <= 'z' ? char(lower - 32) : lower;
                while (p < s.size() && s[p] != lower && s[p] != upper)
                    ++p;
                starPos = p;
            }
        } else {
            return false;
        }
    }
    while (t < m_tokens.size() && m_tokens[t].kind == Kind::Star)
        ++t;
    return t == m_tokens.size();
}

bool FileMask::matches(std::string_view path) const {
    if (!isValid())
        return false;
    if (m_asciiSuffix) {
        if (path.size() < m_suffix.size())
            return false;
        const char* tail = path.data() + path.size() - m_suffix.size();
        for (std::size_t i = 0; i < m_suffix.size(); ++i) {
            char c = tail[i];
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
            if (c != m_suffix[i])
                return false;
        }
        return true;
    }
    return matchesBytes(path);
}

bool FileMask::matches(const QString& path) const {
    const QByteArray bytes = path.toUtf8();
    return matches(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

} // namespace sweepfold
