#pragma once
// The one way the programs replace a file: delete.txt, settings.ini, list and operation files.

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <string>

namespace sweepfold {

// Writes every byte to fd, going on after short writes and interruptions. False (errno set) when
// the file takes no more: a write that stops short is never taken for success.
bool writeAll(int fd, const char* data, std::size_t size);

// A file replaced as a whole, written piece by piece. The new content goes to a file beside the old
// one; commit() checks that every byte reached the disk (written, then fsync) and only then renames it
// over the old file, so that a full disk, a failing device or a crash leaves the old file whole. An
// existing file keeps its permission bits. A writer destroyed without commit leaves the old file and
// no trace. Long content is written as it is made and never held whole in memory.
class AtomicFileWriter {
  public:
    explicit AtomicFileWriter(const QString& path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // The first error is kept and reported by commit(); later writes do nothing.
    void write(QByteArrayView bytes);
    // Returns the system's error text, empty when the new content is in place.
    QString commit();
    // Before commit(): syncs what was written and gives the new content a second name, path (a copy
    // of its own, mode 0600, where the file system cannot link). Returns 0, or errno (EEXIST when
    // something is at path already).
    int addName(const std::string& path);

  private:
    bool flushBuffer();
    void discard();

    std::string m_target;
    std::string m_folder;
    std::string m_temp;
    int m_fd = -1;
    int m_error = 0;
    std::string m_buffer;
};

// The whole content at once, by the same rule. Returns the system's error text, empty on success.
QString replaceFile(const QString& path, QByteArrayView bytes);

} // namespace sweepfold
