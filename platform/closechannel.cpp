/*
 * Carries small messages to worker windows over Unix sockets, with one message and one answer byte
 * per connection. closeOpenWorkers finds the sockets by name and sends the close message through
 * sendWindowMessage; at the other end onNewConnection checks the peer, gathers the twelve bytes,
 * runs the handler and only then answers. Both ends compare the peer's user id with their own
 * before a message passes. messageFor and requestIn translate between named requests and the
 * numbers on the wire.
 */
#include "closechannel.h"
#include "runtimefolder.h"
#include "uniquefd.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSet>
#include <QtEndian>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sweepfold::platform {

namespace {

constexpr qsizetype kMessageSize = 12;
constexpr char kAnswer = 'A';

// The kernel supplies these credentials, not the peer. When they cannot be read, the peer counts
// as another user.
bool peerIsThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

QByteArray encode(const WindowMessage& m) {
    // The buffer may start uninitialized because the three four-byte numbers at 0, 4 and 8 fill
    // all twelve bytes.
    QByteArray bytes(kMessageSize, Qt::Uninitialized);
    qToLittleEndian<std::uint32_t>(m.message, bytes.data());
    qToLittleEndian<std::uint32_t>(m.first, bytes.data() + 4);
    qToLittleEndian<std::uint32_t>(m.second, bytes.data() + 8);
    return bytes;
}

WindowMessage decode(const QByteArray& bytes) {
    return {qFromLittleEndian<std::uint32_t>(bytes.constData()),
            qFromLittleEndian<std::uint32_t>(bytes.constData() + 4),
            qFromLittleEndian<std::uint32_t>(bytes.constData() + 8)};
}

void removeStaleSocket(const QByteArray& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so only a socket of this user at this very path is
    // removed; other kinds of file stay.
    if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid())
        ::unlink(path.constData());
}

} // namespace

CloseChannelServer::CloseChannelServer(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(new QLocalServer(this)) {
    connect(m_server, &QLocalServer::newConnection, this, &CloseChannelServer::onNewConnection);
}

CloseChannelServer::~CloseChannelServer() {
    m_server->close(); // removes the socket file
}

bool CloseChannelServer::listen(const QString& folder) {
    const QString dir = folder.isEmpty() ? runtimeFolder() : folder;
    if (dir.isEmpty())
        return false;
    m_path = QStringLiteral("%1/%2.%3").arg(dir, QLatin1String(kWorkerSocketPrefix)).arg(::getpid());
    // A process that died may have left a socket under the same pid, and listening on an existing
    // path would fail.
    QLocalServer::removeServer(m_path);
    return m_server->listen(m_path);
}

QString CloseChannelServer::socketPath() const {
    return m_path;
}

void CloseChannelServer::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(int(socket->socketDescriptor()))) {
            emit peerRefused();
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A message may arrive in pieces. If 5 bytes come first, they stay buffered, and the
            // call after the other 7 reads all twelve.
            if (socket->bytesAvailable() < kMessageSize)
                return;
            const WindowMessage message = decode(socket->read(kMessageSize));
            if (m_handler)
                m_handler(message);
            socket->write(&kAnswer, 1);
            socket->flush();
            socket->disconnectFromServer();
        });
    }
}

SendResult sendWindowMessage(const QString& socketPath, const WindowMessage& message, int timeoutMs) {
    const QByteArray native = QFile::encodeName(socketPath);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for its closing NUL, which the zeroed address supplies.
    if (native.size() >= qsizetype(sizeof addr.sun_path))
        return SendResult::Refused;
    std::memcpy(addr.sun_path, native.constData(), native.size());

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return SendResult::Refused;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // A refused connection means a socket file without a listener. With ENOENT there is no
        // file, and the removal does nothing.
        if (errno == ECONNREFUSED || errno == ENOENT) {
            removeStaleSocket(native);
            return SendResult::Stale;
        }
        return SendResult::Refused;
    }
    // A socket of another user in our folder is nobody we should be talking to.
    if (!peerIsThisUser(fd.get()))
        return SendResult::Refused;

    const QByteArray bytes = encode(message);
    for (qsizetype sent = 0; sent < bytes.size();) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the process.
        const ssize_t n =
            ::send(fd.get(), bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return SendResult::Refused;
        sent += n;
    }
    pollfd p{fd.get(), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return SendResult::TimedOut;
    char answer = 0;
    // poll also wakes when the peer hangs up; recv then returns 0, which counts as Refused.
    return ::recv(fd.get(), &answer, 1, 0) == 1 && answer == kAnswer ? SendResult::Answered
                                                                     : SendResult::Refused;
}

int closeOpenWorkers(const QString& folder, int attempts) {
    const QString dirPath = folder.isEmpty() ? runtimeFolder() : folder;
    if (dirPath.isEmpty())
        return 0;
    const QDir dir(dirPath);
    const QString pattern = QLatin1String(kWorkerSocketPrefix) + QStringLiteral(".*");
    QSet<QString> done;
    int answered = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        QString next;
        // The folder is listed anew in each round, so a worker that started meanwhile is found
        // too. QDir counts sockets as system entries, hence the filter.
        for (const QString& name : dir.entryList({pattern}, QDir::System | QDir::Hidden, QDir::Name)) {
            if (!done.contains(name)) {
                next = name;
                break;
            }
        }
        if (next.isEmpty())
            break;
        // The name is noted before sending, so a worker is tried once whether it answers or not.
        // Each round handles one socket, and attempts therefore limits how many are tried.
        done.insert(next);
        if (sendWindowMessage(dir.filePath(next), messageFor(WorkerRequest::Close)) == SendResult::Answered)
            ++answered;
    }
    return answered;
}

namespace {
constexpr std::uint32_t kRequestMessage = 1025;
constexpr std::uint32_t kCloseParameter = 8687639;
} // namespace

WindowMessage messageFor(WorkerRequest request) {
    switch (request) {
    case WorkerRequest::Close:
        return {kRequestMessage, kCloseParameter, kCloseParameter};
    case WorkerRequest::Ping:
        break;
    }
    return {kRequestMessage, 0, 0};
}

std::optional<WorkerRequest> requestIn(const WindowMessage& message) {
    if (message.message != kRequestMessage)
        return std::nullopt;
    // Both parameters must agree; the close number beside a 0 is no request at all.
    if (message.first == kCloseParameter && message.second == kCloseParameter)
        return WorkerRequest::Close;
    if (message.first == 0 && message.second == 0)
        return WorkerRequest::Ping;
    return std::nullopt;
}

} // namespace sweepfold::platform
