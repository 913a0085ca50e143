#pragma once
// purgedesk's command line: options in the usual GNU form, then one file (an operation file or a list
// file), all remaining arguments joined by blanks as the program always did.

#include "appidentity.h"
#include "jobfile.h"
#include "jobhandover.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace sweepfold {

struct CommandLine {
    bool help = false;
    bool version = false;
    bool noWindow = false;
    bool dryRun = false;
    bool nullSeparated = false; // --null: a dry run's paths end with NUL
    bool restoreLast = false;   // give back the newest Trash job without a window
    bool listTrashJobs = false;
    std::optional<DeletionMode> mode; // --trash or --permanent
    QString file;                     // empty: none given
    QString error;                    // an unknown option: nothing runs
};

// "--" ends the options: what follows is the file, however it begins.
CommandLine parseCommandLine(const QStringList& arguments);
// The file named by arguments that are no options: all of them joined by blanks, blanks and control
// characters at both ends trimmed (so that a path with blanks works quoted or not).
QString commandLineFile(const QStringList& arguments);
QString usageText();
// The name and version of the program, as its version record gives them.
QString versionText(const AppIdentity& identity);

// Whether a window can be shown at all: an X or Wayland display, or a Qt platform chosen by hand.
bool hasDisplay();

} // namespace sweepfold
