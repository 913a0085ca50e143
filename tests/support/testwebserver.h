#pragma once
// A web server on 127.0.0.1 for the tests of the update check and feedback: plain http and, with a
// certificate made for the test, https on the same port (the first byte tells them apart). It runs on
// a thread of its own, so a test may post synchronously from its own thread.

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QThread>
#include <memory>

namespace testsupport {

struct ReceivedRequest {
    bool encrypted = false;
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    // The form fields in the order they came, decoded.
    QList<QPair<QString, QString>> fields() const;
    QStringList fieldNames() const;
    QString field(const QString& name) const;
};

struct ServerAnswer {
    ServerAnswer() = default;
    ServerAnswer(int status, QByteArray body) : status(status), body(std::move(body)) {}
    static ServerAnswer rawBytes(QByteArray raw) {
        ServerAnswer a;
        a.raw = std::move(raw);
        return a;
    }
    static ServerAnswer never() {
        ServerAnswer a;
        a.silent = true;
        return a;
    }

    int status = 200;
    QByteArray body;
    QByteArray raw;      // sent as it is instead, when not empty
    bool silent = false; // reads the request and never answers
};

class TestWebServer {
  public:
    // https answers with a certificate for 127.0.0.1 made by openssl in folder; without one a TLS
    // greeting is cut off, as by a server that speaks only http.
    explicit TestWebServer(const QString& certificateFolder = {});
    ~TestWebServer();

    QString host() const; // "127.0.0.1:port"
    QString certificateFile() const { return m_certificateFile; }
    void answerHttp(const ServerAnswer& answer);
    void answerHttps(const ServerAnswer& answer);
    QList<ReceivedRequest> requests() const;
    // TLS greetings that were cut off because https is not served.
    int refusedHandshakes() const;

  private:
    class Worker;
    friend class Worker;
    mutable QMutex m_lock;
    ServerAnswer m_http;
    ServerAnswer m_https;
    QList<ReceivedRequest> m_requests;
    int m_refused = 0;
    QByteArray m_certificate;
    QByteArray m_key;
    QString m_certificateFile;
    quint16 m_port = 0;
    QThread m_thread;
    QObject* m_context = nullptr;
    Worker* m_worker = nullptr;
};

// A certificate and key for 127.0.0.1 (cert.pem, key.pem) in folder, made with openssl.
bool makeTestCertificate(const QString& folder);

} // namespace testsupport
