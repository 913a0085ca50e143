#pragma once
// The one way the programs replace a file: delete.txt, settings.ini, list and operation files.

#include <QByteArrayView>
#include <QString>

namespace sweepfold {

// Replaces the file at path with bytes. The new content is written to a file beside it, every byte
// checked to have reached the disk (written, then fsync), and only then renamed over the old file, so
// that a full disk, a failing device or a crash leaves the old file whole. An existing file keeps its
// permission bits. Returns the system's error text, empty on success.
QString replaceFile(const QString& path, QByteArrayView bytes);

} // namespace sweepfold
