#pragma once
// What the worker shows for each target and for each item given back: the engine's outcome as one
// coloured line in the user's language.

#include "engine.h"
#include "spacetally.h"
#include "trashjournal.h"

#include <QString>
#include <string>

namespace sweepfold {

enum class LogColor { Lime, Red, Yellow };

struct LogLine {
    LogColor color;
    QString text;
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

// The status text, " - " and the path as the job names it; after a failure ": ", why, and how many
// entries stayed, the first few of them by name.
LogLine resultLine(const Target& target, const TargetOutcome& outcome);
// Why Restore would not put an item back through a folder (a restore's line, and a move's).
QString folderProblemText(fs::FolderProblem problem, int error);
// "12,345 items moved to the Trash", "1 item deleted".
QString itemsGoneText(std::uint64_t items, bool trashed);
// Every entry that stayed inside a target, one line each with why (none when the target itself is
// the only one).
QList<LogLine> leftLines(const TargetOutcome& outcome);
LogLine restoreLine(const std::string& originalPath, const platform::RestoreResult& result);
// A dry run's counts of what goes and the space it frees, for one target or for all of them.
QString dryRunText(const SpaceTally& space, DeletionMode mode, bool allTargets);

// Why, in the user's language.
QString reasonText(Reason reason, int error, const QString& maskError = QString());
// Why one entry stayed (an errno, or walk::kMountBelow...).
QString failureText(int error);
// "The job was stopped after 12 of 40 targets.": the last word of a job a signal or a user stopped.
QString stoppedAfterText(qint64 done, qint64 total);

} // namespace sweepfold
