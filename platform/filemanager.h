#pragma once
#include <QString>

namespace sweepfold::platform {

// Shows path selected in the user's file manager (org.freedesktop.FileManager1.ShowItems); without
// one on the session bus, opens the folder that holds it. Never blocks for long, never reports.
void showInFileManager(const QString& path);

} // namespace sweepfold::platform
