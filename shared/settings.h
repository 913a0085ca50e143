#pragma once
// The settings folder and the settings file settings.ini (section Settings) that both programs share.

#include "settingskeys.h"

#include <QString>
#include <stdexcept>

namespace sweepfold {

inline constexpr char kSettingsFileName[] = "settings.ini";
inline constexpr char kSettingsSection[] = "Settings";

// Raised by every failed write; what() is "Unable to write to <full path of settings.ini>".
// "Unable to write to PATH: why", with the errno of the step that failed where the system gave one.
class SettingsWriteError : public std::runtime_error {
  public:
    SettingsWriteError(const QString& path, int error);
    SettingsWriteError(const QString& path, const QString& why);
    QString message() const { return QString::fromUtf8(what()); }
    int error() const { return m_error; } // 0 where the reason is the system's text alone

  private:
    int m_error = 0;
};

// True when a new file can be created in folder: creates "chk.tmp" exclusively and removes it at once.
// A file of that name already there makes the answer false and is left alone.
bool isFolderWritable(const QString& folder);

// $XDG_CONFIG_HOME, else ~/.config.
QString perUserConfigFolder();
// <config>/company/product/, where settings live when the program folder does not hold them, and where
// updates.ini always lives. Not created here.
QString perUserSettingsFolder(const QString& company, const QString& product);

// Returns the settings folder with a trailing "/", by one rule for both programs: the program folder
// when it is writable (a portable copy), else the per-user folder (<config>/company/product), which is
// then created; failures to create it show up later as failing writes. An installed copy (programs in
// <prefix>/libexec/sweepfold) always takes the per-user folder.
QString resolveSettingsFolder(const QString& programFolder, const QString& company, const QString& product);

// Reads go straight to the file every time (never cached): other processes write it too. Each write is a
// read-modify-write of the whole file under an exclusive lock, then an atomic replace, so concurrent
// writers never lose each other's keys and a crash never leaves half a file.
class SettingsIni {
  public:
    explicit SettingsIni(QString filePath) : m_path(std::move(filePath)) {}

    const QString& fileName() const { return m_path; }

    // Keys are case-insensitive; texts are cut at 2,047 characters. A missing or unreadable file gives
    // the default.
    QString readString(const QString& key, const QString& defaultValue = {}) const;
    // "0x"/"0X" (longer than two characters) and "$" introduce hexadecimal; otherwise signed decimal;
    // anything that does not parse gives the default.
    int readInteger(const QString& key, int defaultValue) const;
    bool valueExists(const QString& key) const;

    // Throw SettingsWriteError when the file cannot be written. The first write creates the file.
    void writeString(const QString& key, const QString& value);
    void writeInteger(const QString& key, int value);

    // The keys named in settingskeys.h, with their defaults.
    int read(const IntegerSetting& setting) const {
        return readInteger(QLatin1String(setting.key), setting.defaultValue);
    }
    QString read(const TextSetting& setting) const { return readString(QLatin1String(setting.key)); }
    bool exists(const IntegerSetting& setting) const { return valueExists(QLatin1String(setting.key)); }
    bool exists(const TextSetting& setting) const { return valueExists(QLatin1String(setting.key)); }
    void write(const IntegerSetting& setting, int value) { writeInteger(QLatin1String(setting.key), value); }
    void write(const TextSetting& setting, const QString& value) {
        writeString(QLatin1String(setting.key), value);
    }

    static int parseInteger(const QString& text, int defaultValue);

  private:
    QString m_path;
};

} // namespace sweepfold
