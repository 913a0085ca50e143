/*
 * Reads the version record out of an ELF program file. The data narrows in steps:
 * readVersionRecord maps or reads the file, parseVersionRecord picks the 32-bit or 64-bit layout
 * and has findNote copy out the bytes of one note, and parseVersionPayload turns these into
 * strings and a packed version number. Each of the three parse steps can also be entered with data
 * already at hand, except findNote, which is private to this code. A failure leaves an empty
 * optional and, when the caller passed a VersionError, a code and a message.
 */
#include "versioninfo.h"
#include "translator.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <elf.h>

namespace sweepfold {

namespace {

constexpr char kNoteOwner[] = "Sweepfold";
constexpr std::uint32_t kNoteType = 0x53575646u;

// Walks the section headers and, in each SHT_NOTE section, its notes, until owner and type both
// match. The result is a deep copy, so it outlives the image.
template <typename Ehdr, typename Shdr, typename Nhdr>
std::optional<QByteArray> findNote(const QByteArray& image) {
    if (static_cast<std::size_t>(image.size()) < sizeof(Ehdr))
        return std::nullopt;
    // Headers are copied out with memcpy because their offsets in the image need not be aligned
    // for the struct.
    Ehdr eh;
    std::memcpy(&eh, image.constData(), sizeof eh);
    if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0)
        return std::nullopt;
    // Offsets and sizes come from the file: compared so that no sum can wrap around.
    const std::uint64_t size = std::uint64_t(image.size());
    // The offset is tested first, so size - offset cannot drop below zero. With size 100, offset
    // 90 and length 20, 20 <= 10 fails.
    auto fits = [size](std::uint64_t offset, std::uint64_t length) {
        return offset <= size && length <= size - offset;
    };
    if (!fits(eh.e_shoff, std::uint64_t(eh.e_shnum) * sizeof(Shdr)))
        return std::nullopt;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Shdr sh;
        std::memcpy(&sh, image.constData() + eh.e_shoff + i * sizeof(Shdr), sizeof sh);
        if (sh.sh_type != SHT_NOTE || !fits(sh.sh_offset, sh.sh_size))
            continue;
        std::uint64_t pos = sh.sh_offset;
        const std::uint64_t end = sh.sh_offset + sh.sh_size;
        while (pos + sizeof(Nhdr) <= end) {
            Nhdr nh;
            std::memcpy(&nh, image.constData() + pos, sizeof nh);
            const std::uint64_t nameAt = pos + sizeof(Nhdr);
            // Name and descriptor are each padded to four bytes. The ten bytes of the owner, its
            // NUL included, take twelve, so the descriptor begins 24 bytes after pos. Widening to
            // 64 bits first keeps the + 3 from wrapping.
            const std::uint64_t descAt = nameAt + ((std::uint64_t(nh.n_namesz) + 3) & ~3ull);
            const std::uint64_t next = descAt + ((std::uint64_t(nh.n_descsz) + 3) & ~3ull);
            // A note that runs past its section ends the walk of that section only; later sections
            // are still searched.
            if (next > end)
                break;
            if (nh.n_type == kNoteType && nh.n_namesz == sizeof(kNoteOwner) &&
                std::memcmp(image.constData() + nameAt, kNoteOwner, sizeof(kNoteOwner)) == 0)
                return QByteArray(image.constData() + descAt, qsizetype(nh.n_descsz));
            pos = next;
        }
    }
    return std::nullopt;
}

bool fail(VersionError* error, int code, const QString& message) {
    if (error)
        *error = {code, message};
    return false;
}

std::optional<std::uint32_t> parseFixedVersion(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() < 2)
        return std::nullopt;
    bool okMajor = false, okMinor = false;
    const uint major = parts[0].toUInt(&okMajor);
    const uint minor = parts[1].toUInt(&okMinor);
    if (!okMajor || !okMinor || major > 0xFFFF || minor > 0xFFFF)
        return std::nullopt;
    return (std::uint32_t(major) << 16) | minor;
}

} // namespace

std::optional<VersionRecord> readVersionRecord(const QString& path, VersionError* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Taken before any other call can change errno; EIO replaces a zero, so a failed open
        // never reports code 0.
        const int code = errno ? errno : EIO;
        fail(error, code, errorText(code));
        return std::nullopt;
    }
    // Mapped, not read: a program file with debug information is many megabytes, and only its headers
    // and one note are looked at.
    if (const qint64 size = file.size(); size > 0) {
        // fromRawData does not copy, so the image is valid only while file keeps the mapping; the
        // parse finishes before file is destroyed. If mapping fails, the whole file is read
        // instead.
        if (const uchar* mapped = file.map(0, size))
            return parseVersionRecord(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size),
                                      path, error);
    }
    return parseVersionRecord(file.readAll(), path, error);
}

std::optional<VersionRecord> parseVersionRecord(const QByteArray& image, const QString& path,
                                                VersionError* error) {
    const auto* ident = reinterpret_cast<const unsigned char*>(image.constData());
    std::optional<QByteArray> payload;
    // findNote uses header fields without swapping bytes, so only files in this machine's byte
    // order can be read.
    const unsigned char nativeData =
        (QSysInfo::ByteOrder == QSysInfo::LittleEndian) ? ELFDATA2LSB : ELFDATA2MSB;
    if (image.size() >= EI_NIDENT && std::memcmp(ident, ELFMAG, SELFMAG) == 0 &&
        ident[EI_DATA] == nativeData) {
        if (ident[EI_CLASS] == ELFCLASS64)
            payload = findNote<Elf64_Ehdr, Elf64_Shdr, Elf64_Nhdr>(image);
        else if (ident[EI_CLASS] == ELFCLASS32)
            payload = findNote<Elf32_Ehdr, Elf32_Shdr, Elf32_Nhdr>(image);
    }
    if (!payload) {
        fail(error, ENODATA, QStringLiteral("The file has no version information: %1").arg(path));
        return std::nullopt;
    }
    return parseVersionPayload(*payload, path, error);
}

std::optional<VersionRecord> parseVersionPayload(QByteArrayView payload, const QString& path,
                                                 VersionError* error) {
    // The record is "Key=Value" lines, NUL-terminated; the first occurrence of a key counts.
    QHash<QString, QString> values;
    // Stops at the first NUL, or at the payload's end when there is none.
    const QString text = QString::fromUtf8(payload.data(), qstrnlen(payload.data(), size_t(payload.size())));
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        // Only the first "=" separates, so "Comments=a=b" yields "a=b". Lines with no "=" or an
        // empty key are dropped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 && !values.contains(line.left(eq)))
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    // Only the presence of the key counts; its value is not looked at.
    if (!values.contains(QStringLiteral("Translation"))) {
        fail(error, ENODATA,
             QStringLiteral("The version information has no translation table: %1").arg(path));
        return std::nullopt;
    }

    VersionRecord record;
    VersionStrings& d = record.strings;
    const std::pair<const char*, QString*> fields[] = {
        {"CompanyName", &d.companyName},           {"FileDescription", &d.fileDescription},
        {"FileVersion", &d.fileVersion},           {"InternalName", &d.internalName},
        {"LegalCopyright", &d.legalCopyright},     {"LegalTrademarks", &d.legalTrademarks},
        {"OriginalFileName", &d.originalFileName}, {"ProductName", &d.productName},
        {"ProductVersion", &d.productVersion},     {"Comments", &d.comments},
        {"PrivateBuild", &d.privateBuild},         {"SpecialBuild", &d.specialBuild},
    };
    for (const auto& [name, field] : fields)
        *field = values.value(QLatin1String(name));
    record.fileVersionMS = parseFixedVersion(values.value(QStringLiteral("FixedFileVersion")));
    return record;
}

QString formatAppVersion(const std::optional<std::uint32_t>& fileVersionMS) {
    const std::uint32_t ms = fileVersionMS.value_or(0xFFFFFFFFu);
    return QString::asprintf("%d.%d", int(ms >> 16), int(ms & 0xFFFF));
}

} // namespace sweepfold
