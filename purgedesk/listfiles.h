#pragma once
// Target-list files (CSV with the locale's list separator, or plain text with paths only) and
// operation files (.swpf: a [SETTINGS] and a [TARGET] section).

#include "jobfile.h"
#include "jobhandover.h"
#include "targetstore.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace sweepfold {

// The lines of a target-list file: CSV (path and mask, both quoted, so that the file reads the same
// under either list separator) when csv, else paths alone. A target whose line would not read back as
// the same target (a path made of quotes in the wrong places) is not written: the first such path is
// returned in `unwritable` and no lines at all.
// Whether a text list (paths only, each read back with the mask *.*) would change a target's mask.
bool textListLosesMasks(const TargetStore& targets);
QStringList listFileLines(const TargetStore& targets, bool csv, QChar separator, QString* unwritable);

// mode: a permanent job says so in [SETTINGS], so that the file runs as it was saved everywhere.
QStringList operationFileLines(const TargetStore& targets, bool noWarning, QChar separator,
                               QString* unwritable, DeletionMode mode = DeletionMode::Trash);

// The same reading one line at a time: a target line goes to onTarget, the rest only moves the state.
class OperationFileReader {
  public:
    // False while the line is no target line.
    bool read(const QString& line);
    bool noWarning() const { return m_noWarning; }
    // The settings line "Permanently Delete": a run without a window deletes for good unless its
    // command line says otherwise. (The window keeps its own choice.)
    DeletionMode mode() const { return m_mode; }
    // The lines of [SETTINGS] that say nothing the program knows, each with its number.
    const QStringList& unknownSettings() const { return m_unknownSettings; }

  private:
    enum class Section { None, Settings, Target, Source } m_section = Section::None;
    bool m_noWarning = false;
    DeletionMode m_mode = DeletionMode::Trash;
    qsizetype m_lineNumber = 0;
    QStringList m_unknownSettings;
};

class TargetListModel;

// What reading a list or operation file into a target list gave.
struct LoadedTargets {
    bool read = false; // false: the file could not be read, and error says why
    QString error;     // "Cannot open file ...", with why
    QString why;       // the system's word for it
    bool noWarning = false;
    DeletionMode mode = DeletionMode::Trash; // the operation file's, for a run without a window
    // Each with its line number, control characters shown escaped:
    QStringList refused;         // lines that could be no target
    QStringList alreadyListed;   // a target of an earlier line (the same path): left out
    QStringList unknownSettings; // lines of [SETTINGS] the program does not know
};

// Adds an operation file's targets to model, line by line: a line with a double quote is a CSV line,
// any other a path with an empty mask.
LoadedTargets readOperationFileInto(TargetListModel& model, const QString& path, QChar separator);
// A list file: CSV lines when csv (its name ends in .csv), else one path a line with the mask *.*.
LoadedTargets readListFileInto(TargetListModel& model, const QString& path, QChar separator, bool csv);
// ".swpf" in any letter case.
bool isOperationFileName(const QString& path);

// The message for a file that cannot be read, with the system's reason.
QString fileReadError(const QString& path, const QString& why);

// Replaces path atomically with the lines, each ended by CR LF, UTF-8 (with a byte-order mark when
// bom). Returns an error text, empty on success.
QString writeLinesFile(const QString& path, const QStringList& lines, bool bom);
QByteArray linesFileBytes(const QStringList& lines, bool bom);

// ".csv" in any letter case.
bool isCsvFileName(const QString& path);
// The file dialogs' filters, in the language shown now.
QString operationFileFilter();
QString listFileFilter();

} // namespace sweepfold
