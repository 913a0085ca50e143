#include "textfile.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace sweepfold {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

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

namespace {

// Text of ASCII letters saved as UTF-16 has a NUL in every other byte; UTF-8 text has none at all. At
// least one character in four must show it, and no NUL may stand on the other side.
std::optional<TextEncoding> utf16WithoutMark(QByteArrayView bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0)
        return std::nullopt;
    qsizetype even = 0, odd = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        even += bytes[i] == 0;
        odd += bytes[i + 1] == 0;
    }
    const qsizetype pairs = bytes.size() / 2;
    if (even == 0 && odd * 4 >= pairs)
        return TextEncoding::Utf16LE;
    if (odd == 0 && even * 4 >= pairs)
        return TextEncoding::Utf16BE;
    return std::nullopt;
}

} // namespace

TextEncoding detectEncoding(QByteArrayView bytes) {
    if (startsWith(bytes, kUtf8Bom, 3))
        return bytes.sliced(3).isValidUtf8() ? TextEncoding::Utf8 : TextEncoding::Windows1252;
    if (startsWith(bytes, "\xFF\xFE", 2))
        return TextEncoding::Utf16LE;
    if (startsWith(bytes, "\xFE\xFF", 2))
        return TextEncoding::Utf16BE;
    if (const auto utf16 = utf16WithoutMark(bytes))
        return *utf16;
    return bytes.isValidUtf8() ? TextEncoding::Utf8 : TextEncoding::Windows1252;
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

bool forEachFileLine(const QString& path, const std::function<void(QString&&)>& f) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (!mapped) {
        const auto text = readTextFile(path, TextDecoding::Detect);
        if (!text)
            return false;
        forEachLine(*text, [&](QStringView line) { f(line.toString()); });
        return true;
    }
    QByteArrayView bytes(mapped, size);
    if (detectEncoding(bytes) != TextEncoding::Utf8) {
        forEachLine(*decodeText(bytes, TextDecoding::Detect), [&](QStringView line) { f(line.toString()); });
        return true;
    }
    if (startsWith(bytes, kUtf8Bom, 3))
        bytes = bytes.sliced(3);
    // The pages read so far are given back as the lines are made: they are never needed again.
    const long page = ::sysconf(_SC_PAGESIZE);
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    std::uintptr_t released = base;
    forEachByteLine(bytes, [&](QByteArrayView line) {
        f(decodeUtf8(line));
        const std::uintptr_t done = reinterpret_cast<std::uintptr_t>(line.end()) / page * page;
        if (done >= released + (2u << 20)) {
            ::madvise(reinterpret_cast<void*>(released), done - released, MADV_DONTNEED);
            released = done;
        }
    });
    return true;
}

QStringList splitLines(QStringView text) {
    QStringList lines;
    forEachLine(text, [&lines](QStringView line) { lines.append(line.toString()); });
    return lines;
}

} // namespace sweepfold
