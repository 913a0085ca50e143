#include "atomicfile.h"
#include "translator.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sweepfold {

namespace {

// Large enough that a long job costs few system calls, small enough to go unnoticed in memory.
constexpr std::size_t kBufferSize = 1 << 20;

// The process's umask, read without setting it: umask(0) and back would let a file that another
// thread makes meanwhile get mode 0666. From /proc (Linux 4.7 and later); 022 where it cannot be read.
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    // Read whole: /proc files tell no size, so QFile would say it is at their end at once.
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

} // namespace

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

AtomicFileWriter::AtomicFileWriter(const QString& path) : m_target(QFile::encodeName(path).toStdString()) {
    const std::size_t slash = m_target.rfind('/');
    m_folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_target.substr(0, slash);
    m_temp = m_folder + "/." + m_target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    m_fd = ::mkostemp(m_temp.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        m_temp.clear();
        return;
    }
    // The new file takes the old one's permission bits, or those a new file would get.
    struct stat old {};
    mode_t mode;
    if (::stat(m_target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode = 0666 & ~currentUmask();
    }
    if (::fchmod(m_fd, mode) != 0)
        m_error = errno;
    m_buffer.reserve(kBufferSize);
}

AtomicFileWriter::~AtomicFileWriter() {
    discard();
}

void AtomicFileWriter::discard() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
}

bool AtomicFileWriter::flushBuffer() {
    if (m_error == 0 && !writeAll(m_fd, m_buffer.data(), m_buffer.size()))
        m_error = errno;
    m_buffer.clear();
    return m_error == 0;
}

void AtomicFileWriter::write(QByteArrayView bytes) {
    if (m_error != 0)
        return;
    if (m_buffer.size() + std::size_t(bytes.size()) <= kBufferSize) {
        m_buffer.append(bytes.data(), std::size_t(bytes.size()));
        return;
    }
    if (flushBuffer() && !writeAll(m_fd, bytes.data(), std::size_t(bytes.size())))
        m_error = errno;
}

QString AtomicFileWriter::commit() {
    if (m_fd >= 0 && flushBuffer() && ::fsync(m_fd) != 0)
        m_error = errno;
    if (m_fd >= 0) {
        if (::close(m_fd) != 0 && m_error == 0)
            m_error = errno;
        m_fd = -1;
    }
    if (m_error == 0 && ::rename(m_temp.c_str(), m_target.c_str()) != 0)
        m_error = errno;
    if (m_error != 0) {
        discard();
        return errorText(m_error);
    }
    m_temp.clear();
    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

int AtomicFileWriter::addName(const std::string& path) {
    if (m_fd < 0 || !flushBuffer() || ::fsync(m_fd) != 0) {
        if (m_error == 0)
            m_error = m_fd < 0 ? EBADF : errno;
        return m_error;
    }
    if (::link(m_temp.c_str(), path.c_str()) == 0)
        return 0;
    if (errno == EEXIST)
        return EEXIST;
    // No hard links here (some network and FUSE file systems): the same bytes once more.
    const int copy = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (copy < 0)
        return errno;
    char buffer[65536];
    bool ok = true;
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
        if (n == 0)
            break;
        if (n < 0 || !writeAll(copy, buffer, std::size_t(n))) {
            ok = false;
            break;
        }
        at += n;
    }
    const int error = ok && ::fsync(copy) == 0 ? 0 : (errno != 0 ? errno : EIO);
    if (::close(copy) != 0 || error != 0) {
        ::unlink(path.c_str());
        return error != 0 ? error : EIO;
    }
    return 0;
}

QString replaceFile(const QString& path, QByteArrayView bytes) {
    AtomicFileWriter writer(path);
    writer.write(bytes);
    return writer.commit();
}

} // namespace sweepfold
