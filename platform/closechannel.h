#pragma once
// The channel by which the main program asks open worker windows to close. Each worker listens on a
// Unix socket "worker.<pid>" in the runtime folder; a request is answered once the worker's window has
// handled it. Only peers of the same user count.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QLocalServer;

namespace sweepfold::platform {

inline constexpr char kWorkerSocketPrefix[] = "worker";

// A message as it travels: a number and two parameters, twelve bytes, little-endian (the wire format
// earlier versions speak).
struct WindowMessage {
    std::uint32_t message = 0;
    std::uint32_t first = 0;  // the first parameter
    std::uint32_t second = 0; // the second parameter
};

// What a peer may ask of a worker window, by name. Close: close once the job has ended (at once when
// none runs). Ping: nothing but the answer, which shows that the window handles its events.
enum class WorkerRequest { Close, Ping };
// The message that carries request. The close request keeps the numbers every earlier version sent,
// so that a worker and a main program of different versions still understand each other.
WindowMessage messageFor(WorkerRequest request);
// The request a message carries; nullopt for any other message, which is answered and ignored.
std::optional<WorkerRequest> requestIn(const WindowMessage& message);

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
