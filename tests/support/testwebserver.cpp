/*
 * Accepts connections on a loopback port, records each complete request and sends back the answer
 * set beforehand for plain or encrypted traffic. The worker and its sockets live on the server's
 * own thread, while a test calls the public methods from another; the answers, the request list
 * and the refusal count pass between them under m_lock. Certificate and port are set before the
 * constructor returns and are then only read, so they need no lock. To serve https,
 * makeTestCertificate has to fill the folder before a server is constructed on it.
 */
#include "testwebserver.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrlQuery>

namespace testsupport {

// The argument may be in any case, since the stored names are already lower case. The first match
// wins, and a missing header gives an empty array.
QByteArray ReceivedRequest::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first == name.toLower())
            return h.second;
    return {};
}

QList<QPair<QString, QString>> ReceivedRequest::fields() const {
    QList<QPair<QString, QString>> out;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const auto decode = [](QByteArray s) {
            // Plus signs become spaces before percent-decoding, so an encoded plus survives:
            // "a%2Bb+c" gives "a+b c".
            return QString::fromUtf8(QByteArray::fromPercentEncoding(s.replace('+', ' ')));
        };
        out.append({decode(pair.left(eq)), eq < 0 ? QString() : decode(pair.mid(eq + 1))});
    }
    return out;
}

QStringList ReceivedRequest::fieldNames() const {
    QStringList names;
    for (const auto& f : fields())
        names << f.first;
    return names;
}

// Parses the body anew on each call and returns the first field of that name. An absent field and
// one without a value both give an empty string.
QString ReceivedRequest::field(const QString& name) const {
    for (const auto& f : fields())
        if (f.first == name)
            return f.second;
    return {};
}

bool makeTestCertificate(const QString& folder) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                   "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem"});
    // waitForFinished is also false when openssl could not be started or runs past 30 seconds.
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
}

class TestWebServer::Worker : public QTcpServer {
  public:
    explicit Worker(TestWebServer* owner) : m_owner(owner) {}

  protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        auto* buffer = new QByteArray;
        // Shared by all readyRead calls of this connection, so that only its very first byte
        // chooses between TLS and plain http.
        auto decided = std::make_shared<bool>(false);
        connect(socket, &QSslSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer, decided] {
            if (!*decided) {
                *decided = true;
                char first = 0;
                // peek leaves the byte in the socket, because the TLS handshake needs the whole
                // greeting.
                if (socket->peek(&first, 1) == 1 && first == 0x16) { // a TLS greeting
                    QMutexLocker lock(&m_owner->m_lock);
                    if (m_owner->m_certificate.isEmpty()) {
                        ++m_owner->m_refused;
                        socket->abort();
                        // abort emits disconnected, which deletes buffer, so nothing below may
                        // run.
                        return;
                    }
                    socket->setLocalCertificate(QSslCertificate(m_owner->m_certificate));
                    socket->setPrivateKey(QSslKey(m_owner->m_key, QSsl::Ec));
                    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
                    socket->startServerEncryption();
                    // readyRead comes again with decrypted bytes once the handshake is through.
                    return;
                }
            }
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            // The headers may arrive in several pieces; what has come so far stays in buffer for
            // the next readyRead.
            if (end < 0)
                return;
            ReceivedRequest request;
            request.encrypted = socket->isEncrypted();
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = lines[i].left(colon).trimmed().toLower();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name == "content-length")
                    length = value.toLongLong();
            }
            // With the blank line found at 50 and a content length of 10, parsing waits for 64
            // bytes. Until then each call parses the headers afresh, and nothing is recorded.
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            buffer->clear();
            ServerAnswer answer;
            {
                QMutexLocker lock(&m_owner->m_lock);
                // Recorded before the reply is written, so a client that has its answer will find
                // the request in requests().
                m_owner->m_requests.append(request);
                answer = request.encrypted ? m_owner->m_https : m_owner->m_http;
            }
            // The connection stays open, leaving the client to run into its own timeout.
            if (answer.silent)
                return;
            QByteArray reply = answer.raw;
            if (reply.isEmpty())
                reply = "HTTP/1.1 " + QByteArray::number(answer.status) +
                        " Status\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body;
            socket->write(reply);
            socket->flush();
            // Closes only after the pending bytes have been written.
            socket->disconnectFromHost();
        });
    }

  private:
    TestWebServer* m_owner;
};

TestWebServer::TestWebServer(const QString& certificateFolder) {
    if (!certificateFolder.isEmpty()) {
        QFile cert(certificateFolder + "/cert.pem");
        QFile key(certificateFolder + "/key.pem");
        if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            m_certificate = cert.readAll();
            m_key = key.readAll();
            m_certificateFile = cert.fileName();
        }
    }
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
    // Creates the worker on m_thread, where its socket events must be handled. The blocking call
    // makes sure that the port, picked by the system because 0 is asked for, is known before
    // host() can be called.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_worker = new Worker(this);
            m_worker->listen(QHostAddress::LocalHost, 0);
            m_port = m_worker->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

// The worker is deleted on its own thread while that event loop still runs; m_context goes last,
// after the thread has ended. Destroying the server from m_thread itself would deadlock in the
// blocking call.
TestWebServer::~TestWebServer() {
    QMetaObject::invokeMethod(
        m_context, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_context;
}

QString TestWebServer::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

// Applies to requests completed from now on, even on connections already open, as the worker
// copies the answer only once a request is whole.
void TestWebServer::answerHttp(const ServerAnswer& answer) {
    QMutexLocker lock(&m_lock);
    m_http = answer;
}

void TestWebServer::answerHttps(const ServerAnswer& answer) {
    QMutexLocker lock(&m_lock);
    m_https = answer;
}

QList<ReceivedRequest> TestWebServer::requests() const {
    QMutexLocker lock(&m_lock);
    return m_requests;
}

int TestWebServer::refusedHandshakes() const {
    QMutexLocker lock(&m_lock);
    return m_refused;
}

} // namespace testsupport
