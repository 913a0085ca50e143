#pragma once
// The commands that change the main window's target list (adding, removing, pasting, loading a list
// file, walking a folder for its subfolders), on the list's model and view. The window only wires its
// menus, buttons and drops to them.

#include "targetlist.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

namespace sweepfold {

class TargetListView;
struct LoadedTargets;

class TargetListEditor : public QObject {
    Q_OBJECT
  signals:
    // A walk for subfolders runs beside the window (true) or has ended (false): the list and its
    // commands wait meanwhile.
    void busyChanged(bool busy);
    // The folders a subfolder command found are in the list (or the message says why none could be).
    void subfoldersAdded();

  public:
    // window: the owner of the messages; the model is made here, the view given later.
    explicit TargetListEditor(QWidget* window);

    void setView(TargetListView* view);
    TargetListModel& model() const { return *m_model; }
    TargetListView* view() const { return m_view; }
    // The separator of delimited lines (pasted, typed, in CSV files): the locale's list separator.
    QChar separator() const { return m_separator; }
    void setSeparator(QChar separator) { m_separator = separator; }
    // Where the folder dialogs start: the folder chosen or walked last.
    const QString& lastFolder() const { return m_lastFolder; }
    void setLastFolder(const QString& folder) { m_lastFolder = folder; }

    // Each adding command reports a refused path once: a path that is empty or holds NUL, a line
    // break or invalid text.
    AddResult addTarget(const QString& path, const QString& mask);
    AddResult addCsvLine(const QString& line);
    // Each path with an empty mask (drops, chosen files and folders, pasted file lists). Names that no
    // QString holds exactly (undecodable) are refused with the others that cannot be targets.
    void addPaths(const QStringList& names, const QStringList& undecodable = {});
    void addSubfoldersOf(const QString& folder);
    void addAllSubfoldersOf(const QString& folder);
    bool isWalking() const { return m_walking; }
    void removeSelected();
    void removeAll();
    QList<int> selectedRows() const;
    // Every path, one a line, as text.
    void copyAll();
    // Files copied in a file manager, or text with one path a line.
    void paste();
    // A list file: CSV when its name ends in .csv. readAs: the name to open, when it is spelled
    // otherwise than the name (one that is not valid text, read through its exact bytes).
    bool loadListFile(const QString& name, const QString& readAs = {});
    // Reports what could not be loaded; false (with the error shown) when the file could not be read.
    bool takeLoaded(const LoadedTargets& loaded);

  private:
    void walkAndAdd(const QString& folder, int depth, const QString& mask);
    // The end of every adding command: the view learns of the new rows; with firstNewRow >= 0 the rows
    // from there on were just added and are selected and scrolled to; the refused paths are reported.
    void finishAdding(const QStringList& refused, int firstNewRow = -1);
    QStringList addLines(const QStringList& lines);
    int nextRow() const;
    void warn(const QString& text) const;

    QWidget* m_window;
    TargetListModel* m_model;
    TargetListView* m_view = nullptr;
    QChar m_separator = u',';
    QString m_lastFolder;
    bool m_walking = false;
};

} // namespace sweepfold
