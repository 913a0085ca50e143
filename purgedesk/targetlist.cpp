#include "targetlist.h"

#include <QLocale>
#include <algorithm>

namespace sweepfold {

TargetListModel::TargetListModel(QObject* parent) : QAbstractTableModel(parent) {
    m_titles[0] = QStringLiteral("Files & Folders");
    m_titles[1] = QStringLiteral("File Mask");
}

int TargetListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_announced;
}

int TargetListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TargetListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return index.column() == 0 ? m_targets.pathAt(index.row()) : m_targets.maskAt(index.row());
}

QVariant TargetListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 2)
        return m_titles[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TargetListModel::setColumnTitles(const QString& path, const QString& mask) {
    m_titles[0] = path;
    m_titles[1] = mask;
    emit headerDataChanged(Qt::Horizontal, 0, 1);
}

AddResult TargetListModel::addTarget(QString path, const QString& mask) {
    m_lastRefusal = targetPathProblem(path);
    if (m_lastRefusal.isEmpty() && !textProblem(mask).isEmpty())
        m_lastRefusal = QStringLiteral("its mask ") + textProblem(mask);
    if (!m_lastRefusal.isEmpty())
        return AddResult::Refused;
    // "/x/d/", "/x//d" and "/x/d" name one folder, and are one target with one mask.
    for (qsizetype at = path.indexOf(QLatin1String("//")); at >= 0;
         at = path.indexOf(QLatin1String("//"), at))
        path.remove(at, 1);
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (!m_targets.appendUnlessListed({path, mask}))
        return AddResult::AlreadyListed;
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_flushQueued = false;
                flush();
            },
            Qt::QueuedConnection);
    }
    return AddResult::Added;
}

AddResult TargetListModel::addCsvLine(const QString& line, QChar listSeparator) {
    const Target t = readDelimitedTarget(line, listSeparator);
    return addTarget(t.path, t.mask);
}

void TargetListModel::flush() {
    const int total = int(m_targets.size());
    if (total == m_announced)
        return;
    beginInsertRows({}, m_announced, total - 1);
    m_announced = total;
    endInsertRows();
}

void TargetListModel::appendRaw(QList<Target> targets) {
    flush();
    // What could be no target when it was added cannot become one by being remembered.
    targets.removeIf([](const Target& t) {
        return !targetPathProblem(t.path).isEmpty() || !textProblem(t.mask).isEmpty();
    });
    if (targets.isEmpty())
        return;
    const int first = int(m_targets.size());
    beginInsertRows({}, first, first + int(targets.size()) - 1);
    for (const Target& t : std::as_const(targets))
        m_targets.append(t);
    m_announced = int(m_targets.size());
    endInsertRows();
}

void TargetListModel::setTarget(int row, const Target& target) {
    flush();
    m_targets.set(row, target);
    emit dataChanged(index(row, 0), index(row, 1));
}

void TargetListModel::setMask(const QList<int>& rows, const QString& mask) {
    flush();
    if (rows.isEmpty())
        return;
    for (int row : rows)
        m_targets.setMask(row, mask);
    emit dataChanged(index(rows.first(), 1), index(rows.last(), 1));
}

void TargetListModel::removeRowsAt(QList<int> rows) {
    flush();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.isEmpty())
        return;
    qsizetype runs = 1;
    for (qsizetype i = 1; i < rows.size(); ++i)
        runs += rows[i] != rows[i - 1] + 1;
    // A scattered selection over a long list would cost the views one signal per run and the list one
    // move of its tail per run: past a few runs, the rows go in one pass and the views start over.
    if (runs > 64) {
        beginResetModel();
        m_targets.removeRows(rows);
        m_announced = int(m_targets.size());
        endResetModel();
        return;
    }
    // From the end, one contiguous run at a time, so views keep their place.
    for (qsizetype i = rows.size() - 1; i >= 0;) {
        qsizetype j = i;
        while (j > 0 && rows[j - 1] == rows[j] - 1)
            --j;
        beginRemoveRows({}, rows[j], rows[i]);
        m_targets.removeRows(rows.mid(j, i - j + 1));
        m_announced = int(m_targets.size());
        endRemoveRows();
        i = j - 1;
    }
}

void TargetListModel::clear() {
    if (m_targets.isEmpty())
        return;
    beginResetModel();
    m_targets.clear();
    m_announced = 0;
    endResetModel();
}

QStringList splitDelimitedLine(const QString& line, QChar separator) {
    QStringList fields;
    if (line.isEmpty())
        return fields;
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (true) {
        QString field;
        if (i < n && line[i] == u'"') {
            ++i;
            while (i < n) {
                if (line[i] == u'"') {
                    if (i + 1 < n && line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            fields.append(field);
            // After a closing quote either list separator ends the field, whichever locale wrote the
            // line: "path";"mask" reads the same under a comma and a semicolon.
            if (i < n && line[i] != separator && (line[i] == u',' || line[i] == u';'))
                separator = line[i];
            // Text right after the closing quote, up to the next separator, is a field of its own.
            if (i < n && line[i] != separator) {
                const qsizetype next = line.indexOf(separator, i);
                fields.append(line.mid(i, next < 0 ? -1 : next - i));
                i = next < 0 ? n : next;
            }
        } else {
            const qsizetype next = line.indexOf(separator, i);
            fields.append(line.mid(i, next < 0 ? -1 : next - i));
            i = next < 0 ? n : next;
        }
        if (i >= n)
            break;
        ++i; // the separator
        if (i == n) {
            fields.append(QString());
            break;
        }
    }
    return fields;
}

Target readDelimitedTarget(const QString& line, QChar separator) {
    const QStringList fields = splitDelimitedLine(line, separator);
    // One leading and one trailing quote left over after the splitting are dropped.
    auto unquote = [](QString s) {
        if (s.startsWith(u'"'))
            s.remove(0, 1);
        if (s.endsWith(u'"'))
            s.chop(1);
        return s;
    };
    return {unquote(fields.value(0)), unquote(fields.value(1))};
}

QChar localeListSeparator() {
    return QLocale::system().decimalPoint() == QLatin1String(",") ? u';' : u',';
}

} // namespace sweepfold
