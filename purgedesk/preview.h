#pragma once
// What a target stands for, listed before anything is deleted: previewTarget's lines for one target.

#include "linestore.h"

#include <QString>
#include <QStringList>
#include <atomic>

namespace sweepfold {

struct PreviewResult {
    enum class Kind {
        Lines,    // `lines` holds what the target covers
        NotFound, // neither a folder nor a file, with a mask: the caller warns and goes on
        Error,    // the preview stops: `error` says why
    };
    Kind kind = Kind::Lines;
    LineStore lines;
    QString error;
};

// An empty mask lists the path itself; a folder lists the files below it, at any depth, whose name
// ("*.*": any name) and then whose whole path match the mask; a file lists itself whatever the mask.
// Links below a folder are listed as entries, never walked into, as the worker never follows them.
// `cancel`, when set, ends the walk early (the lines so far are returned). `found`, when given, counts
// the lines as they are found, for a progress display on another thread.
PreviewResult previewTarget(const QString& directoryname, const QString& filemask,
                            const std::atomic<bool>* cancel = nullptr, std::atomic<qint64>* found = nullptr);

} // namespace sweepfold
