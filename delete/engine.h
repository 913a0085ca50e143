#pragma once
// The deletion engine: one target at a time, into the trash or permanently, by byte paths relative to
// open folder descriptors. No widgets: the worker window drives it and shows its result lines.

#include "jobfile.h"

#include <QString>
#include <stdexcept>
#include <string>

namespace sweepfold {

namespace platform {
class Trash;
enum class RestoreOutcome;
} // namespace platform

enum class LogColor { Lime, Red, Yellow };

struct LogLine {
    LogColor color;
    QString text;
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

// Ends the processing of one target; its result line then follows from what is left on disk.
class TargetError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class DeletionEngine {
  public:
    explicit DeletionEngine(platform::Trash& trash) : m_trash(trash) {}

    // Processes one target of the job and returns its result line (texts already translated).
    LogLine processTarget(const JobEntry& entry, bool permanent);
    LogLine processTarget(const QString& jobLine, bool permanent);
    // The result line of one item of a Trash job given back.
    static LogLine restoreResultLine(platform::RestoreOutcome outcome, const std::string& originalPath);

    // Every file below folder, at any depth, whose full path matches mask; folders stay. Links below
    // the folder are never followed: a matching link is removed as a link. Raise TargetError for an
    // invalid mask (before anything is deleted), for a folder that cannot be walked, and when any
    // matching file or any subfolder could not be handled.
    void trashFilesByMask(const std::string& folder, const QString& mask);
    void deleteFilesByMask(const std::string& folder, const QString& mask);
    // The folder and everything in it; folders without write or search permission that we own are
    // opened up first. Raises TargetError when anything is left.
    void deleteTree(const std::string& folder);

    static bool folderExists(const std::string& path);
    static bool fileExists(const std::string& path);

  private:
    enum class Mode { Trash, Permanent };
    void filesByMask(const std::string& folder, const QString& mask, Mode mode);
    platform::Trash& m_trash;
};

} // namespace sweepfold
