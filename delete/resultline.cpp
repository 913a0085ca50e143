/*
 * Turns the outcome of a deletion or a restore into one coloured, translated line. Both builders
 * form a tail from the path, choose status and colour by outcome, and add the cause where the
 * outcome calls for one. The colour decides more than the looks: LogModel drops lime lines first
 * and keeps red and yellow ones longer, so changing a colour here changes how long the line stays
 * in the log.
 */
#include "resultline.h"
#include "translator.h"

#include <QFile>

#include <cstring>

namespace sweepfold {

QString errorText(int error) {
    // The English text is the key: the language files translate the errors a deletion meets.
    const char* text = ::strerrordesc_np(error);
    // strerrordesc_np gives null for a number it does not know, and the number itself is then
    // shown, as in "Error 9999".
    return translate(text ? QString::fromUtf8(text) : QStringLiteral("Error %1").arg(error));
}

// The error number matters only for SystemError and JournalFailed, and maskError only for
// InvalidMask; other reasons ignore both.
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
        return translate(maskError);
    case Reason::JournalFailed:
        // An error of 0 means no system cause is known, so the text ends without a colon.
        return translate("the Trash job's journal could not be written") +
               (error != 0 ? QStringLiteral(": ") + errorText(error) : QString());
    }
    return {};
}

namespace {

// Brings its own leading space, so the result can be appended as it is, and nothing is added when
// no entry stayed.
QString leftText(std::uint64_t left) {
    if (left == 0)
        return {};
    if (left == 1)
        return QStringLiteral(" ") + translate("(1 item left)");
    return QStringLiteral(" ") + translate("(%1 items left)").arg(left);
}

} // namespace

LogLine resultLine(const Target& target, const TargetOutcome& outcome) {
    const QString tail = QStringLiteral(" - ") + target.path;
    QString why = reasonText(outcome.reason, outcome.error, outcome.maskError);
    // The bytes of the folder's path are decoded as a file name, and the folder is put before the
    // reason it could not be used.
    if (!outcome.trashFolder.empty())
        why = translate("the Trash folder %1")
                  .arg(QFile::decodeName(QByteArray::fromStdString(outcome.trashFolder))) +
              QStringLiteral(": ") + why;
    // The colon depends on the reason alone, so it has to be added before the count. EACCES with 2
    // entries left gives ": Permission denied (2 items left)" in English.
    if (!why.isEmpty())
        why.prepend(QStringLiteral(": "));
    why += leftText(outcome.left);
    switch (outcome.kind) {
    case OutcomeKind::Deleted:
        if (target.mask.isEmpty())
            return {LogColor::Lime, translate("Deleted") + tail};
        return {LogColor::Lime, translate(QStringLiteral("Deleted files using mask ") + target.mask) + tail};
    // Remover::removeFolder reports this when entries were counted as left but the folder's name
    // is gone at the end.
    case OutcomeKind::DeletedWithError:
        return {LogColor::Yellow, translate("Deleted with error") + tail + why};
    case OutcomeKind::NotFound:
        return {LogColor::Yellow, translate("File not found") + tail};
    case OutcomeKind::Refused:
        // A path that is no path at all says so in place of the status.
        if (outcome.reason == Reason::NotValidPath || outcome.reason == Reason::NotAbsolute)
            return {LogColor::Red, reasonText(outcome.reason, 0) + tail};
        break;
    case OutcomeKind::Failed:
        break;
    }
    return {LogColor::Red, translate("Could not deleted") + tail + why};
}

LogLine restoreLine(const std::string& originalPath, const platform::RestoreResult& result) {
    const QString tail = QStringLiteral(" - ") + QString::fromStdString(originalPath);
    switch (result.outcome) {
    case platform::RestoreOutcome::Restored:
        return {LogColor::Lime, translate("Restored") + tail};
    case platform::RestoreOutcome::PathTaken:
        return {LogColor::Yellow, translate("Path is taken again; left in the Trash") + tail};
    case platform::RestoreOutcome::NotInTrash:
        return {LogColor::Yellow, translate("No longer in the Trash") + tail};
    case platform::RestoreOutcome::AtItsPlace:
        return {LogColor::Lime, translate("Already at its place") + tail};
    case platform::RestoreOutcome::Failed:
    // Only these two outcomes need a cause, which is worked out below.
    case platform::RestoreOutcome::Refused:
        break;
    }
    QString why;
    switch (result.problem) {
    case fs::FolderProblem::UntrustedLink:
        why = translate("a link stands on the way");
        break;
    case fs::FolderProblem::UnsafeFolder:
        why = translate("a folder on the way belongs to another user or others may change it");
        break;
    case fs::FolderProblem::SystemError:
    // Without a folder problem an error number may still be set; if it is 0, why stays empty and
    // the line ends with the path.
    case fs::FolderProblem::None:
        if (result.error != 0)
            why = errorText(result.error);
        break;
    }
    return {LogColor::Red,
            translate("Could not be restored") + tail + (why.isEmpty() ? QString() : ": " + why)};
}

} // namespace sweepfold
