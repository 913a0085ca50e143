#pragma once
// The worker's log as a list of coloured lines that stays small however long the job: it shows the
// most recent lines and, of the earlier ones, every red and yellow line up to a limit, so that
// failures stay in view; a first line says how many earlier lines are no longer shown.

#include "resultline.h"

#include <QAbstractListModel>
#include <deque>

namespace sweepfold {

class LogModel : public QAbstractListModel {
    Q_OBJECT
  public:
    static constexpr qsizetype kRecentLines = 10000;
    static constexpr qsizetype kEarlierFailures = 20000;

    explicit LogModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void append(const QList<LogLine>& lines);
    // The line shown in row (the notice, when there is one, is row 0).
    LogLine lineAt(int row) const;
    // Every row shown, one line each.
    QString text() const;
    QString text(const QList<int>& rows) const;
    qint64 droppedLines() const { return m_dropped; }

  private:
    int noticeRows() const { return m_noticeShown ? 1 : 0; }
    QString notice() const;
    void dropEarlierLines();

    std::deque<LogLine> m_earlierFailures;
    std::deque<LogLine> m_recent;
    qint64 m_dropped = 0;
    qint64 m_droppedFailures = 0;
    bool m_noticeShown = false;
};

QColor colorOf(LogColor color);

} // namespace sweepfold
