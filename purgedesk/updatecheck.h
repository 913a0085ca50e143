#pragma once
// The once-a-run question to the maker's server: is there another version, and a notice for the user?
// Runs on a thread of its own; the window thread polls done() and reads the result after it.

#include "webform.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

namespace sweepfold {

inline constexpr char kUpdateStoreFileName[] = "updates.ini";
inline constexpr char kUpdateCheckPath[] = "/php/check2.php";
inline constexpr int kUpdateCheckTimeoutMs = 10000;
// Replies accepted on one day before the day's checks stop; the popup shows for all but the last.
inline constexpr int kChecksPerDay = 5;

// "en-US" from the locale's name; "xx" for the C locale or one without a language.
QString userLocaleName(const QLocale& locale);

// The machine's identity as the server sees it: never /etc/machine-id itself (machine-id(5) asks
// programs not to send it) but an HMAC-SHA256 of it keyed with this program's key, as a GUID. Empty
// when machineId is empty.
QString hashedMachineId(const QByteArray& machineId);
// Reads /etc/machine-id (else /var/lib/dbus/machine-id) and hashes it; empty when neither is readable.
QString readMachineGuid();

// "Debian GNU/Linux 12 (bookworm) (Version 6.1, Build 0, 64-bit Edition)": the distribution's pretty
// name from the text of os-release, then the kernel's major.minor and patch ("6.1.0-13-amd64") and the
// width of the machine ("x86_64").
QString osDescription(const QByteArray& osRelease, const QString& kernelRelease, const QString& machine);
// The same for the running system.
QString currentOsDescription();

// True when version with every "." removed reads as a decimal integer.
bool isNumericVersion(const QString& version);

struct UpdateCheckSetup {
    QString storeFile; // updates.ini
    QString today;     // today's date as short date text in the user's format
    QString address;   // host[:port] and path, without the scheme
    QString appTitle;
    QString appVersion;
    QString localeName;
    int timeoutMs = kUpdateCheckTimeoutMs;
    std::function<QString()> machineGuid = readMachineGuid;
    // Shows a notice to the user and returns once it has been dismissed.
    std::function<void(const QString&)> showNotice;
};

struct UpdateCheckResult {
    int showUpdateSetting = 1;
    QString latestVersion;
    QString downloadUrl;
    bool noticeRequested = false;
    bool failed = false;
};

// The check itself, synchronously on the calling thread.
UpdateCheckResult runUpdateCheck(const UpdateCheckSetup& setup);

class UpdateCheck {
  public:
    // Starts the check on a thread of its own; a second call does nothing. The thread holds what it
    // needs, so the program may end (or this object go away) while a request is still waiting.
    void start(UpdateCheckSetup setup);
    bool started() const { return m_state != nullptr; }
    bool done() const { return m_state && m_state->done.load(std::memory_order_acquire); }
    // Only after done().
    const UpdateCheckResult& result() const { return m_state->result; }

  private:
    struct State {
        UpdateCheckResult result;
        std::atomic<bool> done{false};
    };
    std::shared_ptr<State> m_state;
};

} // namespace sweepfold
