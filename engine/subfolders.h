#pragma once
// Collecting the folders below a folder, for the subfolder commands, by the walk every job takes.

#include <QString>
#include <QStringList>
#include <atomic>

namespace sweepfold {

enum class WalkDepth {
    AllLevels = 0,    // the folder and every folder below it, each before the folders inside it
    OneLevel = 1,     // the folder and its immediate subfolders
    FolderItself = 2, // the folder alone
};

// Appends to `folders` each folder reached, with one trailing "/", in the order the file system lists
// the entries. A folder is collected only when it can be listed, so an unreadable folder is left out
// with everything below it; nothing is changed to read one. The folder itself is reached as a job
// reaches a target (a link on the way is followed only when this user or root owns it); below it no
// link is followed and no other file system entered, as no job would. `cancel`, when given and set,
// stops the walk early. A folder whose path is not valid UTF-8 would come out of QString as another
// name: it goes to `undecodable` (as it shows, for a message) instead of `folders`, and so do the
// folders below it. Returns 0, or the errno of why the folder itself could not be opened (ENOENT for
// a path that is not absolute).
int collectSubfolders(const QString& dirName, WalkDepth depth, QStringList& folders,
                      const std::atomic<bool>* cancel = nullptr, QStringList* undecodable = nullptr);

} // namespace sweepfold
