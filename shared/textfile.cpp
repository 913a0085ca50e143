#include "textfile.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace sweepfold {

namespace {

bool startsWith(QByteArrayView bytes, const char* prefix, qsizetype n) {
    return bytes.size() >= n && std::equal(prefix, prefix + n, bytes.data());
}

} // namespace

// Byte-order marks are skipped by the callers, once; any U+FEFF after that is part of the text.
constexpr auto kDecoderFlags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;

QString decodeUtf8(QByteArrayView bytes) {
    // QString::fromUtf8 is the fast way, but takes a leading U+FEFF for a byte-order mark.
    if (!startsWith(bytes, kUtf8Bom, 3))
        return QString::fromUtf8(bytes);
    return QStringDecoder(QStringDecoder::Utf8, kDecoderFlags).decode(bytes);
}

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, kDecoderFlags);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString decodeWindows1252(QByteArrayView bytes) {
    // 0x80..0x9F differ from Latin-1; the five unassigned bytes map to the C1 controls, as Windows does.
    static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *dst++ = QChar((b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b));
    }
    return out;
}

void EncodingDetector::add(QByteArrayView bytes) {
    if (m_header.size() < 3)
        m_header.append(bytes.first(std::min<qsizetype>(bytes.size(), 3 - m_header.size())));
    // Text of ASCII letters saved as UTF-16 has a NUL in every other byte; UTF-8 text has none at all.
    for (const char* p = bytes.data();
         (p = static_cast<const char*>(std::memchr(p, 0, std::size_t(bytes.end() - p)))) != nullptr; ++p)
        ++((m_size + (p - bytes.data())) % 2 == 0 ? m_evenNuls : m_oddNuls);
    m_size += bytes.size();
    if (!m_valid)
        return;
    // Checked up to the last byte that starts a character; the rest waits for the next piece, so that
    // no character is cut in two.
    m_carry.append(bytes);
    qsizetype cut = m_carry.size();
    while (cut > 0 && (static_cast<unsigned char>(m_carry[cut - 1]) & 0xC0) == 0x80)
        --cut;
    if (cut > 0 && static_cast<unsigned char>(m_carry[cut - 1]) >= 0x80)
        --cut;
    m_valid = QByteArrayView(m_carry).first(cut).isValidUtf8() && m_carry.size() - cut <= 4;
    m_carry.remove(0, cut);
}

bool EncodingDetector::isValidUtf8() const {
    return m_valid && QByteArrayView(m_carry).isValidUtf8();
}

TextEncoding EncodingDetector::encoding() const {
    const QByteArrayView header(m_header);
    // A UTF-8 mark is itself valid UTF-8: the whole is valid exactly when the text after it is.
    if (startsWith(header, kUtf8Bom, 3))
        return isValidUtf8() ? TextEncoding::Utf8 : TextEncoding::Windows1252;
    if (startsWith(header, "\xFF\xFE", 2))
        return TextEncoding::Utf16LE;
    if (startsWith(header, "\xFE\xFF", 2))
        return TextEncoding::Utf16BE;
    // At least one character in four must show the NUL of UTF-16, and no NUL may stand on the other
    // side.
    if (m_size >= 2 && m_size % 2 == 0) {
        const qint64 pairs = m_size / 2;
        if (m_evenNuls == 0 && m_oddNuls * 4 >= pairs)
            return TextEncoding::Utf16LE;
        if (m_oddNuls == 0 && m_evenNuls * 4 >= pairs)
            return TextEncoding::Utf16BE;
    }
    return isValidUtf8() ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

TextEncoding detectEncoding(QByteArrayView bytes) {
    EncodingDetector detector;
    detector.add(bytes);
    return detector.encoding();
}

std::optional<QString> decodeText(QByteArrayView bytes, TextDecoding decoding) {
    const bool utf8Bom = startsWith(bytes, kUtf8Bom, 3);
    if (decoding == TextDecoding::StrictUtf8)
        return decodeUtf8Strict(utf8Bom ? bytes.sliced(3) : bytes);
    const TextEncoding encoding = detectEncoding(bytes);
    if (utf8Bom)
        bytes = bytes.sliced(3);
    switch (encoding) {
    case TextEncoding::Utf8:
        return decodeUtf8(bytes);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        const bool marked = startsWith(bytes, "\xFF\xFE", 2) || startsWith(bytes, "\xFE\xFF", 2);
        return QStringDecoder(encoding == TextEncoding::Utf16LE ? QStringDecoder::Utf16LE
                                                                : QStringDecoder::Utf16BE,
                              kDecoderFlags)
            .decode(marked ? bytes.sliced(2) : bytes);
    }
    case TextEncoding::Windows1252:
        break;
    }
    return decodeWindows1252(bytes);
}

std::optional<QString> readTextFile(const QString& path, TextDecoding decoding) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return decodeText(bytes, decoding);
}

bool forEachFileLine(const QString& path, const std::function<void(QString&& line, bool decoded)>& f,
                     QString* why) {
    QFile file(path);
    const auto fail = [&] {
        if (why)
            *why = file.errorString();
        return false;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail();
    const qint64 size = file.size();
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    QByteArray read;
    if (!mapped) {
        // Not mappable (a pipe, /proc): read whole.
        read = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return fail();
    }
    QByteArrayView bytes = mapped ? QByteArrayView(mapped, size) : QByteArrayView(read);
    const TextEncoding encoding = detectEncoding(bytes);
    if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE) {
        const QString text = *decodeText(bytes, TextDecoding::Detect);
        forEachLine(text, [&](QStringView line) { f(line.toString(), line.isValidUtf16()); });
        return true;
    }
    if (startsWith(bytes, kUtf8Bom, 3))
        bytes = bytes.sliced(3);
    // The pages read so far are given back as the lines are made: they are never needed again.
    std::size_t passed = 0;
    forEachByteLine(bytes, [&](QByteArrayView line) {
        f(decodeUtf8(line), line.isValidUtf8());
        if (mapped)
            releasePassedPages(mapped, passed, line.end());
    });
    return true;
}

void releasePassedPages(const void* base, std::size_t& alreadyPassed, const void* readUpTo) {
    const std::size_t done = std::size_t(static_cast<const char*>(readUpTo) - static_cast<const char*>(base));
    if (done < alreadyPassed + (std::size_t(2) << 20))
        return;
    // Whole pages only, from the base's own page boundary (a mapping starts on one).
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t from = alreadyPassed / page * page;
    const std::size_t to = done / page * page;
    if (to > from)
        ::madvise(const_cast<char*>(static_cast<const char*>(base)) + from, to - from, MADV_DONTNEED);
    alreadyPassed = to;
}

QString escapedText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QStringLiteral("\\x") + QString::number(u, 16).rightJustified(2, u'0').toUpper();
        else
            out += c;
    }
    return out;
}

QByteArray escapedBytes(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    const auto escape = [&out](unsigned value) {
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[(value >> 4) & 0xF];
        out += kHex[value & 0xF];
    };
    for (qsizetype i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > bytes.size() || !bytes.sliced(i, length).isValidUtf8()) {
            escape(lead); // no UTF-8: the byte itself
            ++i;
            continue;
        }
        // C1 controls are the two-byte sequences U+0080 to U+009F.
        const bool control =
            length == 1 ? (lead < 0x20 || lead == 0x7F)
                        : length == 2 && lead == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0;
        if (control)
            escape(length == 1 ? lead : static_cast<unsigned char>(bytes[i + 1]));
        else
            out.append(bytes.sliced(i, length));
        i += length;
    }
    return out;
}

QStringList splitLines(QStringView text) {
    QStringList lines;
    forEachLine(text, [&lines](QStringView line) { lines.append(line.toString()); });
    return lines;
}

} // namespace sweepfold
