#include "appidentity.h"
#include "versioninfo.h"

#include <QFileInfo>

namespace sweepfold {

// Defined by the record each program is built with (cmake/VersionRecord.cmake); weak, so that a test
// program built without one links and falls back to the built-in names.
extern const char kOwnVersionRecord[] __attribute__((weak));

namespace {
AppIdentity g_identity;
}

QString programFilePath() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString programFolder() {
    return QFileInfo(programFilePath()).absolutePath();
}

AppIdentity ownAppIdentity() {
    AppIdentity id;
    std::optional<VersionRecord> record;
    if (kOwnVersionRecord)
        // The path only names the file in error texts, which nobody asks for here.
        record =
            parseVersionPayload(QByteArrayView(kOwnVersionRecord, qstrlen(kOwnVersionRecord)), QString());
    id.company = record ? record->strings.companyName : QStringLiteral("KESTOVA");
    id.product = record ? record->strings.productName : QStringLiteral("Sweepfold");
    id.title = id.company + QStringLiteral(" - ") + id.product;
    id.version = formatAppVersion(record ? record->fileVersionMS : std::nullopt);
    return id;
}

const AppIdentity& appIdentity() {
    return g_identity;
}
void setAppIdentity(const AppIdentity& identity) {
    g_identity = identity;
}

} // namespace sweepfold
