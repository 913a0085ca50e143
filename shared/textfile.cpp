#include "textfile.h"

#include <QFile>
#include <QStringDecoder>

namespace sweepfold {

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

bool startsWith(QByteArrayView bytes, const char* prefix, qsizetype n) {
    return bytes.size() >= n && std::equal(prefix, prefix + n, bytes.data());
}

} // namespace

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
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

std::optional<QString> decodeText(QByteArrayView bytes, TextDecoding decoding) {
    const bool utf8Bom = startsWith(bytes, kUtf8Bom, 3);
    if (utf8Bom)
        bytes = bytes.sliced(3);
    if (decoding == TextDecoding::StrictUtf8)
        return decodeUtf8Strict(bytes);

    if (!utf8Bom) {
        if (startsWith(bytes, "\xFF\xFE", 2))
            return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.sliced(2));
        if (startsWith(bytes, "\xFE\xFF", 2))
            return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.sliced(2));
    }
    if (auto text = decodeUtf8Strict(bytes))
        return text;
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

std::optional<QString> readTextFileWithFallback(const QString& path) {
    if (auto text = readTextFile(path, TextDecoding::StrictUtf8))
        return text;
    return readTextFile(path, TextDecoding::Detect);
}

QStringList splitLines(QStringView text) {
    QStringList lines;
    forEachLine(text, [&lines](QStringView line) { lines.append(line.toString()); });
    return lines;
}

} // namespace sweepfold
