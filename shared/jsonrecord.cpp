/*
 * Collects fields in a JSON object through setters that return the record itself, so calls chain,
 * and serialises it on request. QJsonObject keeps keys sorted and unique: the order of calls does
 * not show in the output, and setting a key again replaces its value.
 */
#include "jsonrecord.h"

#include <QJsonDocument>

namespace sweepfold {

JsonRecord::JsonRecord(const char* type) {
    m_object.insert(QLatin1String("version"), kVersion);
    m_object.insert(QLatin1String("type"), QLatin1String(type));
}

JsonRecord& JsonRecord::set(const char* key, const QString& value) {
    m_object.insert(QLatin1String(key), value);
    return *this;
}

JsonRecord& JsonRecord::set(const char* key, qint64 value) {
    m_object.insert(QLatin1String(key), value);
    return *this;
}

JsonRecord& JsonRecord::set(const char* key, bool value) {
    m_object.insert(QLatin1String(key), value);
    return *this;
}

JsonRecord& JsonRecord::setPath(const char* key, QByteArrayView bytes) {
    // The bytes "a\xFF" under the key "path" come out as "path_b64": "Yf8=", and "path" itself is
    // not written.
    if (bytes.isValidUtf8())
        m_object.insert(QLatin1String(key), QString::fromUtf8(bytes));
    else
        m_object.insert(QLatin1String(key) + QLatin1String("_b64"),
                        QString::fromLatin1(bytes.toByteArray().toBase64()));
    return *this;
}

JsonRecord& JsonRecord::setPaths(const char* key, const QList<QByteArray>& paths) {
    QJsonArray list;
    for (const QByteArray& p : paths) {
        if (p.isValidUtf8())
            list.append(QString::fromUtf8(p));
        else
            list.append(QJsonObject{{QLatin1String("path_b64"), QString::fromLatin1(p.toBase64())}});
    }
    m_object.insert(QLatin1String(key), list);
    return *this;
}

QByteArray JsonRecord::line() const {
    // Compact output escapes line feeds inside strings, so the one added here is the only one in
    // the line.
    return QJsonDocument(m_object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace sweepfold
