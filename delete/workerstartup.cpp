/*
 * Turns the worker's program path into an identity, a settings folder and an open settings store,
 * each step feeding the next.
 */
#include "workerstartup.h"
#include "jobfile.h"

#include <QFileInfo>

namespace sweepfold {

WorkerStartup startWorker(const QString& programFile) {
    WorkerStartup s;
    s.identity = readAppIdentity(programFile);
    s.settingsFolder = resolveSettingsFolder(SettingsRule::Worker, QFileInfo(programFile).absolutePath(),
                                             s.identity.company, s.identity.product);
    // Joined without a separator, as the folder already ends in "/".
    s.settings = std::make_unique<SettingsIni>(s.settingsFolder + QLatin1String(kSettingsFileName));
    // Exactly 1 turns this on; a stored 2 leaves it off.
    s.stayOnTop = s.settings->readInteger(QStringLiteral("StayOnTop"), 0) == 1;
    s.jobPending = s.settings->readString(QLatin1String(kActionKey)) == QLatin1String(kActionPending);
    // With no job pending, languageFile stays empty.
    if (s.jobPending)
        s.languageFile = s.settings->readString(QStringLiteral("LanguageFile"));
    return s;
}

} // namespace sweepfold
