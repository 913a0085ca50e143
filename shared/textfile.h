#pragma once
// The text reader of the files a person or another program may have written: settings, language
// files, list and operation files. Byte-order marks, legacy encodings and line breaks are handled the
// same way for all of them. The job file (jobfile.h) and the Trash journals (trashjournal.h), which
// only the programs write, have readers of their own that keep memory bounded.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace sweepfold {

enum class TextDecoding {
    // UTF-8 only (an optional byte-order mark is skipped); an invalid sequence fails the read.
    StrictUtf8,
    // Byte-order mark first (UTF-8, UTF-16 LE/BE); without one, UTF-16 when NUL bytes stand at every
    // other place (text saved as UTF-16 without a mark, which would otherwise pass for UTF-8 full of
    // NULs), UTF-8 when the bytes are valid UTF-8, otherwise Windows-1252, the legacy code page such
    // files come from.
    Detect,
};

enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Windows1252 };
// What the detecting read takes the bytes (byte-order mark included) to be.
TextEncoding detectEncoding(QByteArrayView bytes);

// The same judgement on a file given a piece at a time, so that a long file need not be held whole:
// only a few bytes are kept between pieces.
class EncodingDetector {
  public:
    void add(QByteArrayView bytes);
    TextEncoding encoding() const;
    // Whether all the bytes given are valid UTF-8.
    bool isValidUtf8() const;

  private:
    QByteArray m_header; // the first three bytes
    QByteArray m_carry;  // the end of the last piece: a character that may go on in the next one
    qint64 m_size = 0;
    qint64 m_evenNuls = 0;
    qint64 m_oddNuls = 0;
    bool m_valid = true;
};

// UTF-8 decoding that keeps a leading U+FEFF as a character; invalid sequences become U+FFFD.
QString decodeUtf8(QByteArrayView bytes);
// UTF-8 decoding that rejects every malformed sequence; nullopt on the first error.
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);
QString decodeWindows1252(QByteArrayView bytes);
std::optional<QString> decodeText(QByteArrayView bytes, TextDecoding decoding);

// nullopt when the file cannot be read or (StrictUtf8) is not valid UTF-8.
std::optional<QString> readTextFile(const QString& path, TextDecoding decoding);

// The UTF-8 byte-order mark, as files written by the programs begin.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// The line of bytes that begins at `at`, by the rule of splitLines; `at` moves past its line break.
// The encoding says how wide a code unit is: one byte (UTF-8, Windows-1252: CR and LF are single
// bytes there) or two (UTF-16 in either byte order; bytes.size() is then even), so that a file in
// either is split without being decoded whole.
inline QByteArrayView takeByteLine(QByteArrayView bytes, qsizetype& at,
                                   TextEncoding encoding = TextEncoding::Utf8) {
    const bool wide = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
    const qsizetype unit = wide ? 2 : 1;
    const qsizetype low = encoding == TextEncoding::Utf16BE ? 1 : 0; // the byte that holds CR or LF
    const char* p = bytes.data();
    auto isUnit = [&](qsizetype i, char c) { return p[i + low] == c && (!wide || p[i + 1 - low] == 0); };
    qsizetype eol = at;
    while (eol < bytes.size() && !isUnit(eol, '\n') && !isUnit(eol, '\r'))
        eol += unit;
    const QByteArrayView line(p + at, eol - at);
    at = (eol < bytes.size() && isUnit(eol, '\r') && eol + unit < bytes.size() && isUnit(eol + unit, '\n'))
             ? eol + 2 * unit
             : eol + unit;
    return line;
}

// Calls f(QByteArrayView line) for each line of the bytes in order.
template <typename F> void forEachByteLine(QByteArrayView bytes, F&& f) {
    for (qsizetype at = 0; at < bytes.size();)
        f(takeByteLine(bytes, at));
}

// For a read of a private mapping from its start to its end: gives the pages read so far back to the
// kernel, two megabytes at a time, so that a long file is never resident whole. alreadyPassed: the
// bytes from base on that were given back before.
void releasePassedPages(const void* base, std::size_t& alreadyPassed, const void* readUpTo);

// The lines of a file, handed to f one at a time so that neither the whole text nor a list of lines
// is ever held: a list file of millions of lines costs little more than its targets. A byte-order mark,
// or NUL bytes at every other place, decide the encoding as the detecting read does (UTF-8, UTF-16);
// otherwise each line is judged on its own: UTF-8 when it is valid UTF-8, and when it is not, f is
// told so (decoded false, the text then shows U+FFFD for the bytes it cannot read). One line in
// another encoding never changes how the others read. False when the file cannot be read, with the
// system's word for why in *why.
bool forEachFileLine(const QString& path, const std::function<void(QString&& line, bool decoded)>& f,
                     QString* why = nullptr);

// CR LF, a lone CR and a lone LF each end a line; a break at the very end adds no empty line.
QStringList splitLines(QStringView text);

// A text to show in a terminal or a message: each control character (an escape sequence could move
// the cursor, recolour or hide the rest) as \xNN.
// The bytes of a name as a terminal may show them: valid UTF-8 stays, control characters (C0, DEL,
// C1) and bytes that are no UTF-8 become \xHH, so that no name can move the cursor, set a title or
// break a line.
QByteArray escapedBytes(QByteArrayView bytes);
QString escapedText(const QString& text);

// The same rule without building a list: calls f(QStringView line) for each line in order.
template <typename F> void forEachLine(QStringView text, F&& f) {
    // Two vectorised searches, each redone only once passed, beat a scan for either character.
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype cr = text.indexOf(u'\r');
    qsizetype lf = text.indexOf(u'\n');
    while (start < n) {
        if (cr >= 0 && cr < start)
            cr = text.indexOf(u'\r', start);
        if (lf >= 0 && lf < start)
            lf = text.indexOf(u'\n', start);
        const qsizetype end = cr < 0 ? lf : lf < 0 ? cr : qMin(cr, lf);
        if (end < 0) {
            f(text.sliced(start));
            return;
        }
        f(text.sliced(start, end - start));
        start = end + ((text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ? 2 : 1);
    }
}

} // namespace sweepfold
