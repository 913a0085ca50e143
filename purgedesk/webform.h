#pragma once
// Posting a form to the maker's web server and reading its tagged replies.

#include <QByteArray>
#include <QList>
#include <QString>

namespace sweepfold {

// The maker's web server as host[:port]; the build sets it. Tests point it at a server of their own.
QString serverHost();
void setServerHost(const QString& hostAndPort);

struct FormField {
    QString name;
    QString value;
};

struct PostReply {
    enum Status {
        Received, // body holds the reply
        Failed,   // no connection, a time-out, or an error status on the plain-http path
        TooLarge, // the server sent more than kMaxReplyBytes: the reply counts as invalid
    };
    Status status = Failed;
    QByteArray body;

    bool received() const { return status == Received; }
};

// A reply longer than this is no reply of ours; the rest is not read.
inline constexpr qsizetype kMaxReplyBytes = 64 * 1024;

// Posts fields as application/x-www-form-urlencoded UTF-8 to url ("https://..." or "http://...").
// The connection and the reply each get timeoutMs. Over https the certificate is always verified and
// the body of any response is returned; over http an error status (400 and up) fails. Redirects are not
// followed. Blocks the calling thread: never call it on the window thread.
PostReply postForm(const QString& url, const QList<FormField>& fields, int timeoutMs);

// Posts over https, and over http only when https did not answer at all. A reply that did arrive over
// https, whatever it says, is final.
PostReply postFormHttpsFirst(const QString& address, const QList<FormField>& fields, int timeoutMs);

// Trusts the certificates in pemFile instead of the system's: only the tests call this, for the
// certificate of their local server. An empty name goes back to the system's.
void setTrustedCertificatesFile(const QString& pemFile);

// The form body: name=value pairs joined by "&", values percent-encoded as UTF-8.
QByteArray formBody(const QList<FormField>& fields);

// The value of a line that is exactly "<name>value</name>" (tags in lower case, case-sensitive); empty
// otherwise.
QString extractTagValue(const QString& line, const QString& name);

// Reply lines, split at CR LF, LF or CR.
QStringList replyLines(const QString& reply);

} // namespace sweepfold
