#pragma once
// What the worker shows for each target and for each item given back: the engine's outcome as one
// coloured line in the user's language.

#include "engine.h"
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
// entries stayed.
LogLine resultLine(const Target& target, const TargetOutcome& outcome);
LogLine restoreLine(const std::string& originalPath, const platform::RestoreResult& result);

// Why, in the user's language.
QString reasonText(Reason reason, int error, const QString& maskError = QString());
// The system's text for an errno, in the user's language where the language file has it.
QString errorText(int error);

} // namespace sweepfold
