#pragma once
// The one way the programs replace a file: delete.txt, settings.ini, list and operation files.

#include <QByteArrayView>
#include <QString>
#include <cstddef>

namespace sweepfold {

// Writes every byte to fd, going on after short writes and interruptions. False (errno set) when
// the file takes no more: a write that stops short is never taken for success.
bool writeAll(int fd, const char* data, std::size_t size);

// Replaces the file at path with bytes. The new content is written to a file beside it, every byte
// checked to have reached the disk (written, then fsync), and only then renamed over the old file, so
// that a full disk, a failing device or a crash leaves the old file whole. An existing file keeps its
// permission bits. Returns the system's error text, empty on success.
QString replaceFile(const QString& path, QByteArrayView bytes);

} // namespace sweepfold
