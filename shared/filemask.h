#pragma once
// The file-mask rule that both the worker and the preview apply to a file's whole full path:
// "*" any run (path delimiters included), "?" one character ("?" right after "*" is dropped), sets
// "[a-z0-9_]" and negated sets "[!...]", ASCII letters matching either case, everything else itself.

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace sweepfold {

class FileMask {
  public:
    explicit FileMask(const QString& mask);

    // Empty when the mask is usable; otherwise why not (an unclosed or empty set, a "-" with nothing
    // before it, more than 30 groups of "*"). An invalid mask matches nothing and must fail its caller.
    const QString& error() const { return m_error; }
    bool isValid() const { return m_error.isEmpty(); }

    // A path given as bytes (a Linux file name need not be UTF-8): valid UTF-8 sequences are one
    // character each, every other byte is a character of its own.
    bool matches(std::string_view path) const;
    bool matches(const QString& path) const;

  private:
    struct Set {
        std::vector<std::pair<char32_t, char32_t>> ranges;
        bool negated = false;
    };
    enum class Kind : unsigned char { Literal, Any, Star, Set };
    struct Token {
        Kind kind;
        char32_t ch = 0;
        int set = -1;
    };
    bool matchesBytes(std::string_view path) const;
    bool tokenMatches(const Token& t, char32_t c) const;

    std::vector<Token> m_tokens;
    // Masks like "*.log": a "*" then plain ASCII text, checked as a case-folded suffix of the bytes.
    // (A byte of a multi-byte character is never ASCII, so bytes and characters agree here.)
    bool m_asciiSuffix = false;
    std::string m_suffix; // folded to lower case
    std::vector<Set> m_sets;
    QString m_error;
};

// Decodes bytes as UTF-8 where they are valid; each other byte becomes one character of its own.
std::u32string decodePathCharacters(std::string_view bytes);

} // namespace sweepfold
