#pragma once
#include <QString>

namespace sweepfold::platform {

// The per-user folder for sockets and locks: $XDG_RUNTIME_DIR/sweepfold, else /tmp/sweepfold-<uid>.
// Created with mode 0700; an existing one must be a real folder owned by this user with no access for
// others. Returns an empty text when no such folder can be had (then nothing that needs it is offered).
QString runtimeFolder();

// The same check on any folder: a real folder (not a link) owned by this user, closed to others.
bool isPrivateFolder(const QString& folder);

} // namespace sweepfold::platform
