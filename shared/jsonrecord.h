#pragma once
// One record of the JSON Lines that both programs write for scripts (--json): one object a line, each
// with "version" and "type". Field names are stable; README and the manual page list them.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace sweepfold {

class JsonRecord {
  public:
    static constexpr int kVersion = 1;
    explicit JsonRecord(const char* type);

    JsonRecord& set(const char* key, const QString& value);
    JsonRecord& set(const char* key, qint64 value);
    JsonRecord& set(const char* key, bool value);
    // A path as the file system spells it: under key when it is valid UTF-8, else its bytes in base64
    // under key + "_b64", so that no name is ever given as another.
    JsonRecord& setPath(const char* key, QByteArrayView bytes);
    // Paths as a list: each a string, or {"path_b64": ...} where it is no UTF-8.
    JsonRecord& setPaths(const char* key, const QList<QByteArray>& paths);

    // The record as one line, ended by a line feed.
    QByteArray line() const;

  private:
    QJsonObject m_object;
};

} // namespace sweepfold
