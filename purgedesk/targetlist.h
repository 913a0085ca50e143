#pragma once
// The target list of the main window: an ordered list of (path, mask) shown in two columns.

#include "jobfile.h"
#include "targetstore.h"

#include <QAbstractTableModel>
#include <QList>

namespace sweepfold {

enum class AddResult { Added, AlreadyListed, Refused };

class TargetListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit TargetListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void setColumnTitles(const QString& path, const QString& mask);

    const TargetStore& targets() const { return m_targets; }
    Target at(int row) const { return m_targets.at(row); }

    // One trailing "/" is dropped ("/" itself stays "/"); a path already listed (exact, case-sensitive)
    // is not added again. A path that targetPathProblem refuses is not added, nor a mask holding NUL,
    // a line break or half a surrogate pair.
    AddResult addTarget(QString path, const QString& mask);
    // Why the last target refused by addTarget was refused.
    const QString& lastRefusal() const { return m_lastRefusal; }
    // One delimited line: the first field is the path, the second the mask.
    AddResult addCsvLine(const QString& line, QChar listSeparator);
    // Rows as they come (the remembered list): no duplicate check, no trailing "/" dropped; only rows
    // that could be no target are left out.
    void appendRaw(QList<Target> targets);

    // Rows added by addTarget are announced to views in one batch, at the next turn of the event loop or
    // when flush() is called, whichever comes first: one signal for a thousand rows instead of a
    // thousand signals. rowCount() counts the announced rows; targets() always holds every row.
    void flush();

    void setTarget(int row, const Target& target);
    // One mask for many rows (sorted), paths unchanged; views hear of it once.
    void setMask(const QList<int>& rows, const QString& mask);
    void removeRowsAt(QList<int> rows);
    void clear();

  private:
    QString m_lastRefusal;
    TargetStore m_targets;
    int m_announced = 0;
    bool m_flushQueued = false;
    QString m_titles[2];
};

// The fields of one delimited line: only the separator splits; a field that begins with a double quote
// runs to the next quote that is not doubled ("" stands for one), with the separator inside it plain
// text, and either list separator ("," or ";") right after its closing quote ends it, whatever the
// locale (the line may come from a machine set to the other one); text right after a closing quote up
// to the next separator is a field of its own; a separator at the very end adds an empty field; an
// empty line has no fields.
QStringList splitDelimitedLine(const QString& line, QChar separator);

// How one delimited line reads as a target: the first field is the path, the second the mask.
Target readDelimitedTarget(const QString& line, QChar separator);

// ";" where the locale writes decimals with ",", else ",".
QChar localeListSeparator();

} // namespace sweepfold
