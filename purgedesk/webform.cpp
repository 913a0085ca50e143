// The form post over libcurl, and the reader of the server's tagged reply lines.

#include "webform.h"

#include <QMutex>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>
#include <mutex>

#ifndef SWEEPFOLD_SERVER_HOST
#define SWEEPFOLD_SERVER_HOST "www.kestova.com"
#endif

namespace sweepfold {

namespace {

// Guards both strings below. Each reader copies the value out under the lock, so the lock is not
// held during a network transfer.
QMutex g_optionsLock;
QString g_serverHost = QStringLiteral(SWEEPFOLD_SERVER_HOST);
QString g_trustedCertificates;

// What collect fills during one transfer. The flag lets postForm tell a reply cut off at the limit
// from other failures, as libcurl returns an error for both.
struct Body {
    QByteArray data;
    bool tooLarge = false;
};

// libcurl may call this many times for one reply. A chunk that would cross the limit is dropped
// whole: a total of exactly 65536 bytes passes, one byte more ends the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    if (body->data.size() + qsizetype(n) > kMaxReplyBytes) {
        body->tooLarge = true;
        return 0; // makes libcurl stop reading
    }
    body->data.append(data, qsizetype(n));
    return n;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

QString serverHost() {
    QMutexLocker lock(&g_optionsLock);
    return g_serverHost;
}

void setServerHost(const QString& hostAndPort) {
    QMutexLocker lock(&g_optionsLock);
    g_serverHost = hostAndPort;
}

void setTrustedCertificatesFile(const QString& pemFile) {
    QMutexLocker lock(&g_optionsLock);
    g_trustedCertificates = pemFile;
}

// Fields a = "x y" and b = "1&2" give "a=x%20y&b=1%262". Each field adds at least "=", so an empty
// body marks the first field.
QByteArray formBody(const QList<FormField>& fields) {
    QByteArray body;
    for (const FormField& f : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(f.name) + '=' + QUrl::toPercentEncoding(f.value);
    }
    return body;
}

PostReply postForm(const QString& url, const QList<FormField>& fields, int timeoutMs) {
    // Not thread-safe by itself, and needed before the first handle of any thread.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    PostReply reply;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return reply;
    const bool https = url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    const QByteArray address = url.toUtf8();
    // libcurl keeps only a pointer to the form data, so this array must outlive curl_easy_perform.
    const QByteArray body = formBody(fields);
    QByteArray certificates;
    {
        QMutexLocker lock(&g_optionsLock);
        certificates = g_trustedCertificates.toLocal8Bit();
    }
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    curl_slist* list = curl_slist_append(nullptr, "Connection: close");
    // A longer form would otherwise wait a second for a "100 Continue" that few servers send.
    list = curl_slist_append(list, "Expect:");
    headers.reset(list);
    Body received;

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L); // time-outs without signals: we are not the only thread
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Sweepfold");
    // The connection gets the time-out, and so does the wait for the reply after it.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    // This limit covers the whole transfer, connecting included: with timeoutMs 5000, a connection
    // made in 1 second leaves 9 for the rest.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 2L * timeoutMs);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!certificates.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, certificates.constData());
        // Without this, a default certificate folder built into libcurl could still be consulted
        // beside the given file.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);

    const CURLcode result = curl_easy_perform(c);
    // Tested before result, because stopping in collect also makes curl_easy_perform fail.
    // Reported as Failed, an oversized https reply would make postFormHttpsFirst post again over
    // http.
    if (received.tooLarge) {
        reply.status = PostReply::TooLarge;
        return reply;
    }
    if (result != CURLE_OK)
        return reply;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A 404 over http leaves the status at Failed, while a 404 over https counts as Received and
    // so prevents the second try.
    if (!https && status >= 400)
        return reply;
    reply.status = PostReply::Received;
    reply.body = std::move(received.data);
    return reply;
}

// The address comes without a scheme. Each try can take twice timeoutMs, so a value of 5000 may
// block for about 20 seconds.
PostReply postFormHttpsFirst(const QString& address, const QList<FormField>& fields, int timeoutMs) {
    PostReply reply = postForm(QStringLiteral("https://") + address, fields, timeoutMs);
    if (reply.status == PostReply::Failed)
        reply = postForm(QStringLiteral("http://") + address, fields, timeoutMs);
    return reply;
}

QString extractTagValue(const QString& line, const QString& name) {
    const QString open = u'<' + name.toLower() + u'>';
    const QString close = QStringLiteral("</") + name.toLower() + u'>';
    if (line.isEmpty() || name.isEmpty() || !line.startsWith(open) || !line.endsWith(close))
        return {};
    // Both tests pass on a line where the two tags share characters; that line has no value.
    if (line.size() < open.size() + close.size())
        return {};
    // For the name "Version" and the line "<version>3.1</version>", 22 - 9 - 10 leaves the 3
    // characters "3.1".
    return line.mid(open.size(), line.size() - open.size() - close.size());
}

QStringList replyLines(const QString& reply) {
    // CR LF has to come first, or each such pair would count as two breaks with an empty line
    // between them. A break at the end yields a last empty line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    return reply.split(breaks);
}

} // namespace sweepfold
