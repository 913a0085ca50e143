#pragma once
// What one run of the worker may change, as kernel rules (platform/landlock.h), set on the thread that
// runs it before its first removal, move or restore: the promise that only what the job names is
// removed then rests on the kernel as well as on the walk.
//
// The rules follow the engine's plan of each target. A permanent job may remove beneath each folder
// target and each mask target's folder, and remove the kind of entry each target is in the target's
// parent folder. A Trash job may move files out of each mask target's folder, and the kind of entry
// each other target is out of its parent folder, into the Trash folders of the mounts those folders
// are on, which are made before the rules are set; it gets no removal rights below a folder it moves
// whole beyond what its parent folder's rule gives (the kernel's rename rule asks the parent to hold
// the Trash's rights). The kernel narrows no further than a folder's hierarchy: a file target's
// parent may lose any file below it, a folder target's any folder below it. A restore may move out
// of the Trash folders its journal names and make entries beneath the nearest existing folder of each
// item's original place. Every run may write beneath the settings folder (journal, job files, Action)
// and the runtime folder (the close channel). Reading is never restricted.

#include "jobfile.h"
#include "landlock.h"

#include <QString>
#include <QStringList>

namespace sweepfold {

enum class DeletionMode;
class DeletionEngine;
namespace platform {
class Trash;
class TrashJournalReader;
} // namespace platform

// The rules of a job, made from the plan the engine makes of each entry (the reader is rewound
// afterwards). For a Trash job the Trash folders are made as the first move would make them.
platform::LandlockRules rulesForJob(JobReader& reader, DeletionMode mode, DeletionEngine& engine,
                                    platform::Trash& trash);
// The rules of a restore of the journal's items.
platform::LandlockRules rulesForRestore(platform::TrashJournalReader& journal);
// Rights every run has: the settings folder and, when there is one, the runtime folder.
void allowOwnFolders(platform::LandlockRules& rules, const QString& settingsFolder,
                     const QString& runtimeFolder);

// How a run was confined, for the worker's details and purgedesk --version: "Kernel confinement: on
// (Landlock ABI 7)", or off and why.
struct Confinement {
    bool on = false;
    int abi = 0;
    int error = 0;        // the kernel refused the rules (errno)
    bool noRefer = false; // a Trash job or restore on a kernel that cannot allow a move between folders
    QString text() const;
    // The rules, one line each, for a person to read (SWEEPFOLD_SHOW_CONFINEMENT=1).
    QStringList ruleLines;
};

// Sets the rules on the calling thread (and the threads it starts). moves: the run moves entries
// between folders (a Trash job, a restore), which the first Landlock ABI cannot allow: such a run stays
// unconfined there rather than fail.
Confinement confineThisThread(const platform::LandlockRules& rules, bool moves);

// What this kernel offers, as the line says it for a run that would move nothing.
QString kernelConfinementText();

// Whether the rules are to be shown in the worker's details (SWEEPFOLD_SHOW_CONFINEMENT=1).
bool showConfinementRules();

} // namespace sweepfold
