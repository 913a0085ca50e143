#pragma once
// The version record every program file carries (an ELF note written at build time) and the identity
// values derived from it.

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

namespace sweepfold {

struct VersionStrings {
    QString companyName;
    QString fileDescription;
    QString fileVersion;
    QString internalName;
    QString legalCopyright;
    QString legalTrademarks;
    QString originalFileName;
    QString productName;
    QString productVersion;
    QString comments;
    QString privateBuild;
    QString specialBuild;
};

struct VersionError {
    int code = 0; // errno, or ENODATA when the file carries no usable record
    QString message;
};

struct VersionRecord {
    VersionStrings strings;
    // Major in the high 16 bits, minor in the low 16 bits; nullopt when the record has no fixed version.
    std::optional<std::uint32_t> fileVersionMS;
};

// Fails when the file cannot be read, is not an ELF file of this machine's byte order, carries no
// record, or its record has no translation entry. A missing string is no failure: its field stays empty.
std::optional<VersionRecord> readVersionRecord(const QString& path, VersionError* error = nullptr);
// The same from the bytes of a program file; path only names it in error messages.
std::optional<VersionRecord> parseVersionRecord(const QByteArray& image, const QString& path,
                                                VersionError* error = nullptr);

// The record's own "Key=Value" lines, as the note holds them and the program carries them built in.
std::optional<VersionRecord> parseVersionPayload(QByteArrayView payload, const QString& path,
                                                 VersionError* error = nullptr);

// "%d.%d" of the major and minor file version; 65535.65535 when the fixed version cannot be read.
QString formatAppVersion(const std::optional<std::uint32_t>& fileVersionMS);

} // namespace sweepfold
