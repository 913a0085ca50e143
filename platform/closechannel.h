#pragma once
// The channel by which the main program asks open worker windows to close. Each worker listens on a
// Unix socket "worker.<pid>" in the runtime folder; a request is the window message 1025 with its
// two parameters, answered once the worker's window has handled it. Only peers of the same user count.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QLocalServer;

namespace sweepfold::platform {

inline constexpr std::uint32_t kCloseMessage = 1025;
inline constexpr std::uint32_t kCloseParameter = 8687639;
inline constexpr char kWorkerSocketPrefix[] = "worker";

struct WindowMessage {
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
};

class CloseChannelServer : public QObject {
    Q_OBJECT
  public:
    // Called on the owner's thread for every message from a peer of this user; the sender gets its
    // answer after the handler returns.
    using Handler = std::function<void(const WindowMessage&)>;

    explicit CloseChannelServer(Handler handler, QObject* parent = nullptr);
    ~CloseChannelServer() override;

    // Listens in folder (default: the runtime folder). False when the socket cannot be made.
    bool listen(const QString& folder = QString());
    QString socketPath() const;

  signals:
    void peerRefused(); // a connection from another user was dropped unanswered

  private:
    void onNewConnection();
    Handler m_handler;
    QLocalServer* m_server = nullptr;
    QString m_path;
};

enum class SendResult {
    Answered, // the worker handled the message
    Refused,  // the socket belongs to another user, or the peer hung up without answering
    Stale,    // nobody listens there any more; the socket was removed
    TimedOut,
};

// Sends one message to the socket at path and waits for the answer.
SendResult sendWindowMessage(const QString& socketPath, const WindowMessage& message, int timeoutMs = 10000);

// Sends the close message to every worker listening in folder (default: the runtime folder), in up to
// `attempts` rounds; a worker that answered is not asked again. Returns the number that answered.
int closeOpenWorkers(const QString& folder = QString(), int attempts = 100);

} // namespace sweepfold::platform
