#pragma once
// Rewriting the paths of a job: %NAME% references of environment variables, and (a no-op here, as
// Linux has no drive letters) mapped network drives.

#include "jobfile.h"
#include "targetstore.h"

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

// The entries of the Add menu's environment submenu, sorted by name without regard to case: every
// folder of env but those that change with the shell's current folder (PWD, OLDPWD).
EnvironmentFolders menuEnvironmentFolders(const EnvironmentFolders& env);

// One path with each %NAME% of the table (names compared without regard to ASCII letter case)
// replaced by its folder, left to right, never again within what a replacement put in.
QString expandVariablesInPath(QString path, const EnvironmentFolders& env);

// A path passes unchanged: there are no drive letters to map to shares.
QString resolveNetworkDrive(const QString& path);

// How a job's paths are rewritten as they are written (the options of the Settings menu).
struct PathRewrites {
    bool environment = false;
    bool network = false;
    EnvironmentFolders folders;
};
// The variables of this process's environment that name folders.
EnvironmentFolders processEnvironmentFolders();

// Writes each row to job, its path rewritten, each row on its own: the list keeps the paths as the
// user entered them, and a variable whose value holds a line break cannot shift one row's path onto
// another's mask. A row that cannot be handed to a worker at all (a "|", a line break or a NUL after
// the rewrite): with skipped, it is left out and named there ("target N: PATH (why)"), and the rest
// goes; without, false with the path in unusable, and then nothing may be started.
bool addJobTargets(JobFileWriter& job, const TargetStore& rows, const PathRewrites& rewrites,
                   QString* unusable, QStringList* skipped = nullptr);

} // namespace sweepfold
