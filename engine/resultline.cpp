/*
 * Turns the results of a job or a restore into translated text, most of it coloured lines for a
 * log. For a target, resultLine joins a status, the target's path, the words of reasonText, the
 * Trash folder that refused and a short bracket about what was left; leftLines then gives the left
 * items a line of their own, with failureText wording their error codes. Restored items go through
 * restoreLine, and both sides share folderProblemText. Nothing is kept between calls: the text
 * depends on the arguments, the translation and the locale.
 */
#include "resultline.h"
#include "translator.h"

#include <QFile>
#include <QLocale>

#include <cstring>

namespace sweepfold {

// The error number shows only for SystemError, JournalFailed and CannotMove, and maskError only
// for InvalidMask; the other reasons ignore both, so callers may pass 0 there.
QString reasonText(Reason reason, int error, const QString& maskError) {
    switch (reason) {
    case Reason::None:
        return {};
    case Reason::SystemError:
        return errorText(error);
    case Reason::NotValidPath:
        return translate("Not a valid path");
    case Reason::NotAbsolute:
        return translate("Not an absolute path");
    case Reason::RootFolder:
        return translate("the root folder is never deleted");
    case Reason::InTrash:
        return translate("it lies in the Trash already");
    case Reason::MountBelow:
        return translate("a file system is mounted below it");
    case Reason::UntrustedLink:
        return translate("a link of another user stands on the way");
    case Reason::NoTrash:
        return translate("no Trash on its file system can take it");
    case Reason::InvalidMask:
        // The mask's message is itself the key that is looked up, so it has to arrive
        // untranslated.
        return translate(maskError);
    case Reason::JournalFailed:
        return translate("the Trash job's journal could not be written") +
               (error != 0 ? QStringLiteral(": ") + errorText(error) : QString());
    case Reason::Stopped:
        return translate("the job was stopped before this target was done");
    case Reason::OwnFolder:
        return translate("the program's own folder, which no job removes or moves");
    case Reason::MountPoint:
        return translate("it is a mount point: the Trash of its file system lies inside it");
    case Reason::CannotMove:
        return translate("the file system cannot move this folder into the Trash") + QStringLiteral(": ") +
               errorText(error);
    }
    // Reached only by a value that no case names; it reads like no reason at all.
    return {};
}

// A walk's failure carries either an errno or one of the walk's own codes in the same int. The
// walk's codes must be caught here first, since errorText is for system errors. An entry failed
// with walk::kNoTrash thus reads the same as a target with Reason::NoTrash.
QString failureText(int error) {
    switch (error) {
    case walk::kMountBelow:
        return reasonText(Reason::MountBelow, 0);
    case walk::kNoTrash:
        return reasonText(Reason::NoTrash, 0);
    case walk::kStopped:
        return reasonText(Reason::Stopped, 0);
    case walk::kOwnFolder:
        return reasonText(Reason::OwnFolder, 0);
    default:
        return errorText(error);
    }
}

namespace {

// Bounds only the names inside the target's own line; leftLines lists every item kept in the
// outcome.
constexpr int kNamedInLine = 3;

QString shown(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// "(1 item left)", or with the first few named: "(12 items left: /x/a, /x/b, /x/c, ...)".
QString leftText(const TargetOutcome& outcome, const QString& targetPath) {
    // An empty result lets the caller append it unconditionally: the leading space comes only with
    // a bracket.
    if (outcome.left == 0)
        return {};
    QStringList names;
    for (const walk::Failure& f : outcome.leftItems) {
        if (names.size() == kNamedInLine)
            break;
        // The line's tail already names the target, so the target itself is skipped and takes none
        // of the three places.
        if (shown(f.path) != targetPath)
            names << shown(f.path);
    }
    // The dots compare names with the full count, not with the kept items: 3 names of 12 left get
    // them, 2 names of 2 do not. With no name at all the bracket holds just the count.
    if (names.size() < qsizetype(outcome.left) && !names.isEmpty())
        names << QStringLiteral("...");
    QString count =
        outcome.left == 1 ? translate("(1 item left)") : translate("(%1 items left)").arg(outcome.left);
    // The names go inside the bracket, whichever bracket the language closes it with.
    if (!names.isEmpty())
        count.insert(count.size() - 1, QStringLiteral(": ") + names.join(QStringLiteral(", ")));
    return QStringLiteral(" ") + count;
}

} // namespace

// The singular has its number in the text, so the formatted count is used for every other value, 0
// included.
QString itemsGoneText(std::uint64_t items, bool trashed) {
    const QString count = QLocale().toString(qulonglong(items));
    if (trashed)
        return items == 1 ? translate("1 item moved to the Trash")
                          : translate("%1 items moved to the Trash").arg(count);
    return items == 1 ? translate("1 item deleted") : translate("%1 items deleted").arg(count);
}

// Only SystemError and None fall back on the error number. With an error of 0 the result is empty,
// which restoreLine tests before it adds a colon.
QString folderProblemText(fs::FolderProblem problem, int error) {
    switch (problem) {
    case fs::FolderProblem::UntrustedLink:
        return translate("a link stands on the way");
    case fs::FolderProblem::UnsafeFolder:
        return translate("a folder on the way belongs to another user or others may change it");
    case fs::FolderProblem::SystemError:
    case fs::FolderProblem::None:
        break;
    }
    return error != 0 ? errorText(error) : QString();
}

namespace {

// "Deleted files using mask *.log": a language file may translate the whole line for a mask; where it
// does not, its translation of the fixed part goes before the mask.
QString usingMaskText(const QString& mask) {
    // The full sentence serves as the lookup key, and getting it back unchanged counts as
    // untranslated. The second key has no trailing space, so the space is added by hand.
    const QString joined = QStringLiteral("Deleted files using mask ") + mask;
    const QString whole = translate(joined);
    return whole != joined ? whole : translate("Deleted files using mask") + u' ' + mask;
}

} // namespace

LogLine resultLine(const Target& target, const TargetOutcome& outcome) {
    const QString tail = QStringLiteral(" - ") + target.path;
    // Stopped part of the way: what went is said, for it is gone (or in the Trash) all the same; the
    // target is not done, so the line is a failure's.
    if (outcome.reason == Reason::Stopped && outcome.removed > 0)
        return {LogColor::Red, translate("Stopped") + tail + QStringLiteral(": ") +
                                   itemsGoneText(outcome.removed, outcome.trashed)};
    // Like the stopped case above, this returns before the kind is looked at, so neither line
    // mentions left items or a Trash folder.
    if (outcome.emptied)
        return {LogColor::Yellow, translate("Emptied; the folder itself stays") + tail +
                                      QStringLiteral(": ") + reasonText(outcome.reason, outcome.error)};
    QString why = reasonText(outcome.reason, outcome.error, outcome.maskError);
    if (!outcome.trashFolder.empty()) {
        // For NoTrash, reasonText leaves the error out, so it is added here: "no Trash on its file
        // system can take it (the Trash folder /t: error)". Any other reason gets the folder in
        // front: "the Trash folder /t: error".
        const QString folder = translate("the Trash folder %1")
                                   .arg(QFile::decodeName(QByteArray::fromStdString(outcome.trashFolder)));
        // No Trash took it: the last one tried says why, after the reason.
        if (outcome.reason == Reason::NoTrash)
            why += QStringLiteral(" (") + folder +
                   (outcome.error != 0 ? QStringLiteral(": ") + errorText(outcome.error) : QString()) +
                   QStringLiteral(")");
        else
            why = folder + QStringLiteral(": ") + why;
    }
    // The colon belongs to the reason alone and must go in before leftText is appended. Without a
    // reason the line reads " - /x (2 items left)", with no stray colon.
    if (!why.isEmpty())
        why.prepend(QStringLiteral(": "));
    why += leftText(outcome, target.path);
    switch (outcome.kind) {
    case OutcomeKind::Deleted: {
        const QString done =
            (target.mask.isEmpty() ? translate("Deleted") : usingMaskText(target.mask)) + tail;
        // The deletion itself succeeded; a restore problem only turns the line yellow and adds
        // why.
        if (outcome.restoreProblem != fs::FolderProblem::None)
            return {LogColor::Yellow, done + QStringLiteral(": ") +
                                          translate("it cannot be given back by Restore") +
                                          QStringLiteral(": ") +
                                          folderProblemText(outcome.restoreProblem, outcome.restoreError)};
        return {LogColor::Lime, done};
    }
    case OutcomeKind::DeletedWithError:
        return {LogColor::Yellow, translate("Deleted with error") + tail + why};
    case OutcomeKind::NotFound:
        return {LogColor::Yellow, translate("File not found") + tail};
    case OutcomeKind::Refused:
        // A path that is no path at all says so in place of the status.
        if (outcome.reason == Reason::NotValidPath || outcome.reason == Reason::NotAbsolute)
            return {LogColor::Red, reasonText(outcome.reason, 0) + tail};
        // Other refusals share the red line below with Failed, reason included.
        break;
    case OutcomeKind::Failed:
        break;
    }
    return {LogColor::Red, translate("Could not deleted") + tail + why};
}

QString dryRunText(const SpaceTally& space, DeletionMode mode, bool allTargets) {
    const QLocale locale;
    // A Trash job frees its space only once the Trash is emptied.
    const QString form =
        mode == DeletionMode::Trash
            ? (allTargets
                   ? translate("All targets: files: %1, folders: %2, space freed when the Trash is emptied: "
                               "%3, apparent size: %4")
                   : translate("Files: %1, folders: %2, space freed when the Trash is emptied: %3, apparent "
                               "size: %4"))
            : (allTargets
                   ? translate("All targets: files: %1, folders: %2, space freed: %3, apparent size: %4")
                   : translate("Files: %1, folders: %2, space freed: %3, apparent size: %4"));
    // All four forms take the values in this order. Passing them in one arg call replaces the
    // markers in a single pass, so inserted text is never searched for markers.
    return form.arg(locale.toString(space.files()), locale.toString(space.folders()),
                    locale.formattedDataSize(qint64(space.freed())),
                    locale.formattedDataSize(qint64(space.apparent())));
}

QList<LogLine> leftLines(const TargetOutcome& outcome) {
    QList<LogLine> lines;
    // Both numbers must be 1: a single kept item out of several left still needs its line and the
    // closing count.
    if (outcome.leftItems.size() == 1 && outcome.left == 1)
        return lines; // named in the target's line already
    for (const walk::Failure& f : outcome.leftItems)
        lines.append({LogColor::Red,
                      QStringLiteral("    ") + shown(f.path) + QStringLiteral(": ") + failureText(f.error)});
    // The outcome may keep fewer items than were left: 12 left with 10 kept ends in "... and 2
    // more". The test also keeps the unsigned subtraction from wrapping.
    if (outcome.left > std::uint64_t(outcome.leftItems.size()))
        lines.append(
            {LogColor::Red, QStringLiteral("    ") +
                                translate("... and %1 more").arg(outcome.left - outcome.leftItems.size())});
    return lines;
}

LogLine restoreLine(const std::string& originalPath, const platform::RestoreResult& result) {
    const QString tail = QStringLiteral(" - ") + QString::fromStdString(originalPath);
    switch (result.outcome) {
    case platform::RestoreOutcome::Restored:
        // A name here means the item came back under another one because its path was occupied,
        // hence yellow instead of lime.
        if (!result.besideName.empty())
            return {LogColor::Yellow,
                    translate("Restored beside what took its path, as %1")
                            .arg(QFile::decodeName(QByteArray::fromStdString(result.besideName))) +
                        tail};
        return {LogColor::Lime, translate("Restored") + tail};
    case platform::RestoreOutcome::PathTaken:
        return {LogColor::Yellow, translate("Path is taken again; left in the Trash") + tail};
    case platform::RestoreOutcome::NotInTrash:
        return {LogColor::Yellow, translate("No longer in the Trash") + tail};
    case platform::RestoreOutcome::AtItsPlace:
        return {LogColor::Lime, translate("Already at its place") + tail};
    case platform::RestoreOutcome::Failed:
    case platform::RestoreOutcome::Refused:
        break;
    }
    // A link or folder problem decides the words; otherwise the error number does, and with
    // neither the line ends after the path.
    const QString why = folderProblemText(result.problem, result.error);
    return {LogColor::Red,
            translate("Could not be restored") + tail + (why.isEmpty() ? QString() : ": " + why)};
}

QString stoppedAfterText(qint64 done, qint64 total) {
    const QLocale locale;
    // The numbers are filled in first, so withCounts receives the finished sentence.
    return withCounts(translate("The job was stopped after %1 of %2 targets.")
                          .arg(locale.toString(done), locale.toString(total)));
}

} // namespace sweepfold
