#pragma once
// purgedesk's command line: options in the usual GNU form, then one file (an operation file or a list
// file): the remaining arguments joined by blanks as the program always did, and otherwise taken byte
// for byte, so that the file named is the file read.

#include "appidentity.h"
#include "jobfile.h"
#include "jobhandover.h"

#include <QByteArray>
#include <QList>
#include <QString>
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
    bool json = false;                // --json: JSON Lines on standard output, for scripts
    bool open = false;                // --open: into the window to look at, nothing runs
    std::optional<DeletionMode> mode; // --trash or --permanent
    QByteArray fileBytes;             // the file exactly as named; empty: none given
    QString file;                     // the same as text, for messages
    QString error;                    // a wrong command line: nothing runs
};

// "--" ends the options: what follows is the file, however it begins.
CommandLine parseCommandLine(const QList<QByteArray>& arguments);
// A path by which the file named by bytes is read exactly: the name itself where it is valid text,
// else the open file behind it (the descriptor stays open, and is not passed on to programs started);
// empty with errno set when it cannot be opened.
QString exactFilePath(const QByteArray& bytes);
QString usageText();
// The name and version of the program, as its version record gives them.
QString versionText(const AppIdentity& identity);

} // namespace sweepfold
