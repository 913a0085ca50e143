/*
 * Presents a capped log to Qt views as one flat list made of up to three stretches: an optional
 * notice row, older red and yellow lines, then the recent lines. New lines enter at the end
 * through append(), which afterwards trims from the front. Row numbers are computed from
 * noticeRows() and the sizes of both deques, so a change that adds or removes rows has to sit
 * between the matching begin and end calls.
 */
#include "logmodel.h"
#include "translator.h"

#include <QBrush>
#include <QLocale>

namespace sweepfold {

QColor colorOf(LogColor color) {
    switch (color) {
    case LogColor::Lime:
        return QColor(0, 255, 0);
    case LogColor::Red:
        return QColor(255, 0, 0);
    case LogColor::Yellow:
        return QColor(255, 255, 0);
    }
    return Qt::white;
}

namespace {
bool isFailure(const LogLine& line) {
    return line.color != LogColor::Lime;
}
} // namespace

int LogModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return noticeRows() + int(m_earlierFailures.size() + m_recent.size());
}

// The row must lie between 0 and rowCount() - 1; data() checks that, this does not. With the
// notice shown and 2 earlier failures, row 4 becomes 3 and reads m_recent[1].
LogLine LogModel::lineAt(int row) const {
    if (row < noticeRows())
        return {LogColor::Lime, notice()};
    row -= noticeRows();
    if (std::size_t(row) < m_earlierFailures.size())
        return m_earlierFailures[std::size_t(row)];
    return m_recent[std::size_t(row) - m_earlierFailures.size()];
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return lineAt(index.row()).text;
    // lineAt() marks the notice lime, so its white has to be chosen by row here.
    if (role == Qt::ForegroundRole)
        return QBrush(index.row() < noticeRows() ? QColor(Qt::white) : colorOf(lineAt(index.row()).color));
    return {};
}

QString LogModel::notice() const {
    const QLocale locale;
    if (m_droppedFailures == 0)
        return translate("%1 earlier lines are not shown").arg(locale.toString(m_dropped));
    return translate("%1 earlier lines are not shown, %2 of them red or yellow")
        .arg(locale.toString(m_dropped), locale.toString(m_droppedFailures));
}

void LogModel::append(const QList<LogLine>& lines) {
    if (lines.isEmpty())
        return;
    const int first = rowCount();
    // The last row is inclusive: 3 lines added to 5 rows announce rows 5 to 7.
    beginInsertRows({}, first, first + int(lines.size()) - 1);
    m_recent.insert(m_recent.end(), lines.begin(), lines.end());
    endInsertRows();
    dropEarlierLines();
}

void LogModel::dropEarlierLines() {
    const qint64 droppedBefore = m_dropped;
    // With 10003 recent lines that begin lime, red, lime, the first is removed, the second moves
    // over, the third is removed: 10000 remain and m_dropped grows by 2.
    while (qsizetype(m_recent.size()) > kRecentLines) {
        // A red or yellow line that leaves the recent lines joins the earlier failures: its row stays
        // where it is.
        if (isFailure(m_recent.front())) {
            m_earlierFailures.push_back(std::move(m_recent.front()));
            m_recent.pop_front();
            continue;
        }
        // A run of lime lines goes in one step.
        const std::size_t excess = m_recent.size() - std::size_t(kRecentLines);
        // The front line is lime and excess is at least 1 here, so run ends at 1 or more and the
        // range removed is never empty.
        std::size_t run = 0;
        while (run < excess && !isFailure(m_recent[run]))
            ++run;
        const int row = noticeRows() + int(m_earlierFailures.size());
        beginRemoveRows({}, row, row + int(run) - 1);
        m_recent.erase(m_recent.begin(), m_recent.begin() + std::ptrdiff_t(run));
        m_dropped += qint64(run);
        endRemoveRows();
    }
    if (qsizetype(m_earlierFailures.size()) > kEarlierFailures) {
        // The oldest go first: 20005 kept failures lose 5, which count in both totals.
        const std::size_t run = m_earlierFailures.size() - std::size_t(kEarlierFailures);
        beginRemoveRows({}, noticeRows(), noticeRows() + int(run) - 1);
        m_earlierFailures.erase(m_earlierFailures.begin(), m_earlierFailures.begin() + std::ptrdiff_t(run));
        m_dropped += qint64(run);
        m_droppedFailures += qint64(run);
        endRemoveRows();
    }
    if (m_dropped == droppedBefore)
        return;
    // The flag changes only inside the insert, because the row numbers announced above were worked
    // out without the notice.
    if (!m_noticeShown) {
        beginInsertRows({}, 0, 0);
        m_noticeShown = true;
        endInsertRows();
    } else {
        emit dataChanged(index(0), index(0));
    }
}

QString LogModel::text() const {
    QString out;
    for (int row = 0; row < rowCount(); ++row) {
        if (row > 0)
            out += u'\n';
        out += lineAt(row).text;
    }
    return out;
}

QString LogModel::text(const QList<int>& rows) const {
    QString out;
    for (int row : rows) {
        if (!out.isEmpty())
            out += u'\n';
        out += lineAt(row).text;
    }
    return out;
}

} // namespace sweepfold
