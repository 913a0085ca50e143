// The update check: request, pacing by calendar day, and the decision to show the popup.

#include "updatecheck.h"
#include "settings.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QUuid>

#include <sys/utsname.h>
#include <thread>

#ifndef SWEEPFOLD_MACHINE_ID_KEY
// A build may define its own key; the key goes into the HMAC, so changing it gives each machine a
// new GUID.
#define SWEEPFOLD_MACHINE_ID_KEY "sweepfold-update-check"
#endif

namespace sweepfold {

QString userLocaleName(const QLocale& locale) {
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("xx");
    QString name = locale.name(); // "en_US"
    name.replace(u'_', u'-');
    return name;
}

QString hashedMachineId(const QByteArray& machineId) {
    // The id file ends in a newline, which would otherwise be hashed too and change the GUID; text
    // of nothing but white space counts as empty.
    const QByteArray id = machineId.trimmed();
    if (id.isEmpty())
        return {};
    QByteArray hash = QMessageAuthenticationCode::hash(id, QByteArrayLiteral(SWEEPFOLD_MACHINE_ID_KEY),
                                                       QCryptographicHash::Sha256)
                          .left(16);
    // Marked as a random (version 4) UUID, as machine-id(5) suggests for application-specific ids.
    hash[6] = char((hash[6] & 0x0F) | 0x40);
    // The variant bits: the two top bits become 10, so 0xFF turns into 0xBF and 0x05 into 0x85.
    hash[8] = char((hash[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(hash).toString(QUuid::WithoutBraces);
}

QString readMachineGuid() {
    // A file that opens but holds only white space does not end the search; the next path is
    // tried.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly))
            if (QString guid = hashedMachineId(f.read(256)); !guid.isEmpty())
                return guid;
    }
    return {};
}

namespace {

// The value of KEY=value in os-release, unquoted.
QString osReleaseValue(const QByteArray& osRelease, const QByteArray& key) {
    for (const QByteArray& line : osRelease.split('\n')) {
        // The '=' is part of the match, so NAME does not take a line such as NAME_EXTRA=; the
        // first matching line wins.
        if (!line.startsWith(key + '='))
            continue;
        QByteArray value = line.mid(key.size() + 1).trimmed();
        // At least two characters, or a lone quote would be taken as both the opening and the
        // closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
            QByteArray plain;
            for (qsizetype i = 0; i < value.size(); ++i) {
                // The backslash goes and the character after it stays as it is, so \$ gives $; a
                // backslash at the very end is kept.
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                plain += value[i];
            }
            value = plain;
        }
        return QString::fromUtf8(value);
    }
    return {};
}

} // namespace

QString osDescription(const QByteArray& osRelease, const QString& kernelRelease, const QString& machine) {
    QString name = osReleaseValue(osRelease, "PRETTY_NAME");
    if (name.isEmpty())
        name = osReleaseValue(osRelease, "NAME");
    if (name.isEmpty())
        name = QStringLiteral("Linux");
    // "6.1.0-13-amd64": the numbers before the first character that is neither digit nor point.
    int numbers[3] = {0, 0, 0};
    int index = 0;
    // For "6.1.0-13-amd64" this leaves 6, 1 and 0 and stops at the first hyphen; parts that are
    // missing stay 0, so "6.1" gives Build 0.
    for (QChar c : kernelRelease) {
        if (c == u'.') {
            // Stops at a third point, before index could reach past the end of numbers.
            if (++index == 3)
                break;
        } else if (c.isDigit() && numbers[index] < 100000) {
            // Only a number still below 100000 takes another digit, so it is 999999 at most, well
            // within an int; a further digit ends the parse.
            numbers[index] = numbers[index] * 10 + c.digitValue();
        } else {
            break;
        }
    }
    const bool wide = machine.contains(QLatin1String("64")) || machine == QLatin1String("s390x");
    return QStringLiteral("%1 (Version %2.%3, Build %4, %5)")
        .arg(name)
        .arg(numbers[0])
        .arg(numbers[1])
        .arg(numbers[2])
        .arg(wide ? QStringLiteral("64-bit Edition") : QStringLiteral("32-bit Edition"));
}

QString currentOsDescription() {
    QByteArray osRelease;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly)) {
            osRelease = f.read(64 * 1024);
            break;
        }
    }
    // Zeroed first, so that a failing uname leaves empty strings, which read as version 0.0, build
    // 0.
    utsname system{};
    uname(&system);
    return osDescription(osRelease, QString::fromUtf8(system.release), QString::fromUtf8(system.machine));
}

// "4.10.2" becomes 4102 and passes; an empty text, "5.0b" or digits beyond the range of int do
// not.
bool isNumericVersion(const QString& version) {
    QString digits = version;
    digits.remove(u'.');
    bool ok = false;
    digits.toInt(&ok, 10);
    return ok;
}

UpdateCheckResult runUpdateCheck(const UpdateCheckSetup& setup) {
    UpdateCheckResult result;
    const QString guid = setup.machineGuid ? setup.machineGuid() : QString();
    SettingsIni store(setup.storeFile);
    const QString storedDate = store.read(setting::LastUpdateCheck);
    const int storedCount = store.read(setting::LastUpdateCheckCount);
    result.showUpdateSetting = store.read(setting::ShowUpdate);
    // A stored 0 turns the check off: nothing is sent, and the result is not marked as failed.
    if (result.showUpdateSetting == 0)
        return result;
    // Compared as text, so a change of the user's date format also reads as a new day.
    const bool sameDay = storedDate == setup.today;
    if (sameDay && storedCount >= kChecksPerDay)
        return result;

    const QList<FormField> fields = {
        {QStringLiteral("cmd"), QStringLiteral("check")}, {QStringLiteral("appname"), setup.appTitle},
        {QStringLiteral("version"), setup.appVersion},    {QStringLiteral("os"), currentOsDescription()},
        {QStringLiteral("local"), setup.localeName},      {QStringLiteral("guid"), guid},
    };
    const PostReply reply = postFormHttpsFirst(setup.address, fields, setup.timeoutMs);
    const QString text = reply.received() ? QString::fromUtf8(reply.body) : QString();
    const QStringList lines = replyLines(text);
    const auto line = [&lines](int n) { return n <= lines.size() ? lines.at(n - 1) : QString(); };
    const QString status = extractTagValue(line(4), QStringLiteral("result"));
    result.failed = !reply.received() || text.startsWith(QLatin1String("ERROR")) ||
                    (status != QLatin1String("0") && status != QLatin1String("1"));
    // Left before the store is written, so a failed attempt does not use up one of the day's
    // checks.
    if (result.failed)
        return result;

    // Each step on its own: a store that cannot be written does not hide the popup.
    const int count = sameDay ? storedCount + 1 : 1;
    const auto write = [&store](const auto& key, const auto& value) {
        try {
            store.write(key, value);
        } catch (const SettingsWriteError&) {
        }
    };
    write(setting::LastUpdateCheck, setup.today);
    write(setting::LastUpdateCheckCount, count);
    result.latestVersion = extractTagValue(line(1), QStringLiteral("version"));
    write(setting::CurrentVersion, result.latestVersion);
    result.downloadUrl = extractTagValue(line(2), QStringLiteral("url"));
    write(setting::CurrentURL, result.downloadUrl);
    const QString notice = extractTagValue(line(6), QStringLiteral("important"));
    // The thread may wait here a long time for the user; the writes of date, count, version and
    // address have been tried by then.
    if (!notice.trimmed().isEmpty() && setup.showNotice)
        setup.showNotice(notice);
    // Within one day the counts 1 to 4 may ask for the popup and the fifth does not. Versions are
    // tested for difference, not for order.
    result.noticeRequested = result.latestVersion != setup.appVersion &&
                             isNumericVersion(result.latestVersion) && (!sameDay || count < kChecksPerDay);
    return result;
}

void UpdateCheck::start(UpdateCheckSetup setup) {
    if (m_state)
        return;
    m_state = std::make_shared<State>();
    std::thread([state = m_state, setup = std::move(setup)] {
        // The result is complete before the release store, which pairs with the acquire load in
        // done(); a reader that sees true therefore sees the whole result. The thread uses only
        // its own captures, not the UpdateCheck object.
        state->result = runUpdateCheck(setup);
        state->done.store(true, std::memory_order_release);
    }).detach();
}

} // namespace sweepfold
