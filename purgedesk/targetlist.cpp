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
    const Target& t = m_targets.at(index.row());
    return index.column() == 0 ? t.path : t.mask;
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

void TargetListModel::ensureIndex() {
    if (m_indexed)
        return;
    m_pathCount.reserve(m_targets.size());
    for (const Target& t : m_targets)
        ++m_pathCount[t.path];
    m_indexed = true;
}

void TargetListModel::indexRemove(const QString& path) {
    if (!m_indexed)
        return;
    auto it = m_pathCount.find(path);
    if (it != m_pathCount.end() && --*it <= 0)
        m_pathCount.erase(it);
}

AddResult TargetListModel::addTarget(QString path, const QString& mask) {
    if (!targetPathProblem(path).isEmpty() ||
        !targetPathProblem(mask.isEmpty() ? QStringLiteral("-") : mask).isEmpty())
        return AddResult::Refused;
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    ensureIndex();
    if (m_pathCount.contains(path))
        return AddResult::AlreadyListed;
    m_targets.append({path, mask});
    indexAdd(path);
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
        return !targetPathProblem(t.path).isEmpty() ||
               (!t.mask.isEmpty() && !targetPathProblem(t.mask).isEmpty());
    });
    if (targets.isEmpty())
        return;
    const int first = int(m_targets.size());
    beginInsertRows({}, first, first + int(targets.size()) - 1);
    if (first == 0)
        m_targets = std::move(targets);
    else
        m_targets.append(targets);
    m_announced = int(m_targets.size());
    if (first == 0) {
        m_pathCount.clear();
        m_indexed = false;
    } else {
        for (const Target& t : targets)
            indexAdd(t.path);
    }
    endInsertRows();
}

void TargetListModel::setTarget(int row, const Target& target) {
    flush();
    indexRemove(m_targets[row].path);
    m_targets[row] = target;
    indexAdd(target.path);
    emit dataChanged(index(row, 0), index(row, 1));
}

void TargetListModel::removeRowsAt(QList<int> rows) {
    flush();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the end, one contiguous run at a time, so views get few signals even for large selections.
    for (qsizetype i = rows.size() - 1; i >= 0;) {
        qsizetype j = i;
        while (j > 0 && rows[j - 1] == rows[j] - 1)
            --j;
        const int first = rows[j], last = rows[i];
        beginRemoveRows({}, first, last);
        for (int r = first; r <= last; ++r)
            indexRemove(m_targets[r].path);
        m_targets.remove(first, last - first + 1);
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
    m_pathCount.clear();
    m_indexed = true;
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
