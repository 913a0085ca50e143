#pragma once
// Rewriting the paths of a job: %NAME% references of environment variables, and (a no-op here, as
// Linux has no drive letters) mapped network drives.

#include <QString>
#include <QStringList>

namespace sweepfold {

struct EnvironmentFolders {
    QStringList names;
    QStringList values; // existing folders, without a trailing "/"
};

// The variables of the environment (in the order of the environment block) whose values name an
// existing folder, links followed; "/" stays "/".
EnvironmentFolders findEnvironmentFolders(const QStringList& environment);

// Each %NAME% of the table (names compared without regard to ASCII letter case) replaced by its
// folder; one result line per input path, each ending with CR LF.
QString expandEnvironmentVariables(const QStringList& input, const EnvironmentFolders& env);

// One path with each %NAME% of the table replaced.
QString expandVariablesInPath(QString path, const EnvironmentFolders& env);

// Every path passes unchanged: there are no drive letters to map to shares.
QString resolveNetworkDrives(const QStringList& input);
QString resolveNetworkDrive(const QString& path);

} // namespace sweepfold
