#include "appidentity.h"
#include "versioninfo.h"

#include <QFileInfo>

namespace sweepfold {

namespace {
AppIdentity g_identity;
}

QString programFilePath() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString programFolder() {
    return QFileInfo(programFilePath()).absolutePath();
}

AppIdentity readAppIdentity(const QString& programFile) {
    AppIdentity id;
    const auto record = readVersionRecord(programFile);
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
