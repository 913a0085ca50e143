#pragma once
// The target list of the main window: an ordered list of (path, mask) shown in two columns.

#include "jobfile.h"

#include <QAbstractTableModel>
#include <QHash>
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

    const QList<Target>& targets() const { return m_targets; }
    const Target& at(int row) const { return m_targets.at(row); }

    // One trailing "/" is dropped ("/" itself stays "/"); a path already listed (exact, case-sensitive)
    // is not added again. A path holding a line break is refused: no line-based file could keep it.
    AddResult Ekle(QString eklenecek, const QString& mask);
    // One delimited line: the first field is the path, the second the mask.
    AddResult SatirEkle(const QString& satir, QChar listSeparator);
    // Rows as they come (the remembered list): no duplicate check, no trailing "/" dropped.
    void appendRaw(const QList<Target>& targets);

    void setTarget(int row, const Target& target);
    void removeRowsAt(QList<int> rows);
    void clear();

private:
    void indexAdd(const QString& path) { ++m_pathCount[path]; }
    void indexRemove(const QString& path);

    QList<Target> m_targets;
    // How often each path is listed, so that Ekle finds a known path without scanning every row.
    QHash<QString, int> m_pathCount;
    QString m_titles[2];
};

// The fields of one delimited line: only the separator splits; a field that begins with a double quote
// runs to the next quote that is not doubled ("" stands for one), with the separator inside it plain
// text; text right after a closing quote up to the next separator is a field of its own; a separator
// at the very end adds an empty field; an empty line has no fields.
QStringList splitDelimitedLine(const QString& line, QChar separator);

// ";" where the locale writes decimals with ",", else ",".
QChar localeListSeparator();

} // namespace sweepfold
