#include "settings.h"
#include "atomicfile.h"
#include "textfile.h"
#include "translator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sweepfold {

namespace {

constexpr qsizetype kMaxTextLength = 2047;

QString withTrailingSlash(QString folder) {
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

bool isSectionLine(QStringView trimmed, QString* name) {
    if (!trimmed.startsWith(u'['))
        return false;
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return false;
    *name = trimmed.sliced(1, close - 1).trimmed().toString();
    return true;
}

// The raw value of key in section Settings, or nullopt. The first occurrence counts, as with the
// platform INI functions this store stands in for.
std::optional<QString> lookup(const QString& path, const QString& key) {
    const auto text = readTextFile(path, TextDecoding::Detect);
    if (!text)
        return std::nullopt;
    bool inSection = false;
    for (const QString& line : splitLines(*text)) {
        const QString trimmed = line.trimmed();
        QString section;
        if (isSectionLine(trimmed, &section)) {
            inSection = section.compare(QLatin1String(kSettingsSection), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = trimmed.indexOf(u'=');
        if (eq <= 0 || trimmed.left(eq).trimmed().compare(key.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        QString value = trimmed.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value.left(kMaxTextLength);
    }
    return std::nullopt;
}

// Sets key to value in the [Settings] section of lines: in place where the key stands, else after the
// section's last line, else in a new section at the end. A line break in value becomes a blank.
void setKeyInLines(QStringList& lines, const QString& key, const QString& value) {
    QString flat = value;
    flat.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString keyName = key.trimmed();

    qsizetype sectionStart = -1; // index of the line after the header
    qsizetype insertAt = -1;     // after the last non-empty line of the section
    bool replaced = false;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        QString section;
        if (isSectionLine(trimmed, &section)) {
            if (inSection)
                break;
            inSection = sectionStart < 0 &&
                        section.compare(QLatin1String(kSettingsSection), Qt::CaseInsensitive) == 0;
            if (inSection)
                sectionStart = insertAt = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (!trimmed.isEmpty())
            insertAt = i + 1;
        const qsizetype eq = trimmed.indexOf(u'=');
        if (eq > 0 && trimmed.left(eq).trimmed().compare(keyName, Qt::CaseInsensitive) == 0) {
            lines[i] = trimmed.left(eq).trimmed() + u'=' + flat;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        if (sectionStart < 0) {
            if (!lines.isEmpty() && !lines.back().trimmed().isEmpty())
                lines.append(QString());
            lines.append(u'[' + QLatin1String(kSettingsSection) + u']');
            insertAt = lines.size();
        }
        lines.insert(insertAt, keyName + u'=' + flat);
    }
}

} // namespace

SettingsWriteError::SettingsWriteError(const QString& path, const QString& why)
    : std::runtime_error(QStringLiteral("Unable to write to %1: %2").arg(path, why).toStdString()) {}

SettingsWriteError::SettingsWriteError(const QString& path, int error)
    : SettingsWriteError(path, errorText(error)) {
    m_error = error;
}

bool isFolderWritable(const QString& folder) {
    const QByteArray probe = QFile::encodeName(withTrailingSlash(folder) + QStringLiteral("chk.tmp"));
    const int fd = ::open(probe.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::unlink(probe.constData());
    ::close(fd);
    return true;
}

QString perUserConfigFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString perUserSettingsFolder(const QString& company, const QString& product) {
    return perUserConfigFolder() + u'/' + company + u'/' + product + u'/';
}

QString resolveSettingsFolder(const QString& programFolder, const QString& company, const QString& product) {
    const QString portable = withTrailingSlash(programFolder);
    // An installed copy keeps to the per-user folder even where its folder is writable (root): the
    // package manager owns that folder, and a removed package must leave nothing in it.
    const bool installed = QFileInfo(programFolder).canonicalFilePath() ==
                               QFileInfo(QStringLiteral(SWEEPFOLD_INSTALLED_FOLDER)).canonicalFilePath() &&
                           QFileInfo::exists(QStringLiteral(SWEEPFOLD_INSTALLED_FOLDER));
    // One rule for both programs: where the main program keeps a job, its worker finds it, and a Trash
    // job's journal is where a restore looks for it, whether settings.ini exists yet or not.
    if (!installed && isFolderWritable(programFolder))
        return portable;
    // mkpath rather than two single steps: on a fresh account even ~/.config may not exist yet.
    const QString folder = perUserSettingsFolder(company, product);
    QDir().mkpath(folder);
    return folder;
}

QString SettingsIni::readString(const QString& key, const QString& defaultValue) const {
    return lookup(m_path, key).value_or(defaultValue);
}

int SettingsIni::readInteger(const QString& key, int defaultValue) const {
    const auto value = lookup(m_path, key);
    return value ? parseInteger(*value, defaultValue) : defaultValue;
}

bool SettingsIni::valueExists(const QString& key) const {
    return lookup(m_path, key).has_value();
}

int SettingsIni::parseInteger(const QString& text, int defaultValue) {
    bool ok = false;
    qlonglong v = 0;
    // After its prefix a hexadecimal value is hexadecimal digits and nothing else: no sign, blank or
    // second prefix, which the number reader would otherwise accept ("$+77", "0x0x10", "$0x10").
    auto hexDigits = [](QStringView digits) {
        return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        });
    };
    if (text.size() > 2 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))) {
        if (hexDigits(QStringView(text).sliced(2)))
            v = QStringView(text).sliced(2).toLongLong(&ok, 16);
    } else if (text.startsWith(u'$')) {
        if (hexDigits(QStringView(text).sliced(1)))
            v = QStringView(text).sliced(1).toLongLong(&ok, 16);
    } else {
        v = text.toLongLong(&ok, 10);
        ok = ok && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
        return ok ? int(v) : defaultValue;
    }
    // Hexadecimal spells a 32-bit pattern: $FFFFFFFF reads as -1.
    if (!ok || v < 0 || v > 0xFFFFFFFFll)
        return defaultValue;
    return int(std::uint32_t(v));
}

void SettingsIni::writeInteger(const QString& key, int value) {
    writeString(key, QString::number(value));
}

void SettingsIni::writeString(const QString& key, const QString& value) {
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    errno = 0;
    if (!lock.tryLock(10000)) {
        // A permission error is what the lock file's open(2) said, still in errno: EACCES or EROFS.
        const int error = errno;
        throw SettingsWriteError(m_path, lock.error() == QLockFile::PermissionError
                                             ? (error == EROFS ? EROFS : EACCES)
                                         : lock.error() == QLockFile::LockFailedError
                                             ? EWOULDBLOCK // held by another process for ten seconds
                                             : EIO);
    }

    const QByteArray nativePath = QFile::encodeName(m_path);
    const bool exists = QFileInfo::exists(m_path);
    // The atomic replace would otherwise overwrite a file the user made read-only.
    if (exists && ::access(nativePath.constData(), W_OK) != 0)
        throw SettingsWriteError(m_path, errno);

    QStringList lines;
    if (exists) {
        errno = 0;
        const auto text = readTextFile(m_path, TextDecoding::Detect);
        if (!text)
            throw SettingsWriteError(m_path, errno != 0 ? errno : EIO);
        lines = splitLines(*text);
    }

    setKeyInLines(lines, key, value);
    if (const QString why = replaceFile(m_path, (lines.join(u'\n') + u'\n').toUtf8()); !why.isEmpty())
        throw SettingsWriteError(m_path, why);
}

} // namespace sweepfold
