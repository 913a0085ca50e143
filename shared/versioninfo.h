#pragma once
// The version record every program file carries (an ELF note written at build time) and the identity
// values derived from it.

#include <QString>
#include <cstdint>
#include <optional>

namespace sweepfold {

struct TEXEVersionData {
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFileName;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString PrivateBuild;
    QString SpecialBuild;
};

struct VersionError {
    int code = 0; // errno, or ENODATA when the file carries no usable record
    QString message;
};

struct VersionRecord {
    TEXEVersionData strings;
    // Major in the high 16 bits, minor in the low 16 bits; nullopt when the record has no fixed version.
    std::optional<std::uint32_t> fileVersionMS;
};

// Fails when the file cannot be read, is not an ELF file of this machine's byte order, carries no
// record, or its record has no translation entry. A missing string is no failure: its field stays empty.
std::optional<VersionRecord> readVersionRecord(const QString& path, VersionError* error = nullptr);
std::optional<TEXEVersionData> ReadVersionData(const QString& path, VersionError* error = nullptr);

// "%d.%d" of the major and minor file version; 65535.65535 when the fixed version cannot be read.
QString formatAppVersion(const std::optional<std::uint32_t>& fileVersionMS);

} // namespace sweepfold
