#include "commands.h"
#include "mainwindow.h"

#include <QSet>

namespace sweepfold {

namespace {

using W = MainWindow;
constexpr auto kNoStyleIcon = QStyle::SP_CustomBase;

#if SWEEPFOLD_ONLINE
constexpr auto kToggleUpdateNotifications = &W::toggleUpdateNotifications;
constexpr auto kSendFeedback = &W::sendFeedback;
#else
constexpr void (W::*kToggleUpdateNotifications)() = nullptr;
constexpr void (W::*kSendFeedback)() = nullptr;
#endif

// clang-format off
// id, menu caption, button caption, small button's hint, icon, style's icon, keys, menus, flags, setting, run
constexpr CommandInfo kCommands[] = {
    {Command::LoadOperationFile, "Load Operation File...", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr,
     InFileMenu, 0, nullptr, &W::openOperationFile},
    {Command::SaveOperationFile, "Save Operation File...", nullptr, nullptr, nullptr, kNoStyleIcon, "Ctrl+S",
     InFileMenu, 0, nullptr, &W::saveCurrentOperationFile},
    {Command::SaveOperationFileAs, "Save Operation File As...", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr,
     InFileMenu, 0, nullptr, &W::saveOperationFileAs},
    // Only a saved operation file can be run by a timer.
    {Command::ScheduleOperationFile, "Schedule This Operation File...", nullptr, nullptr, nullptr, kNoStyleIcon,
     nullptr, InFileMenu, StartsDisabled, nullptr, &W::scheduleOperationFile},
    {Command::RestoreLastTrashJob, "Restore Last Trash Job...", nullptr, nullptr, "edit-undo",
     QStyle::SP_ArrowBack, nullptr, InFileMenu, SeparatorBefore, nullptr, &W::restoreLastTrashJob},
    // Ctrl+Q as well, as every program on the desktop quits.
    {Command::Exit, "Exit", nullptr, nullptr, "application-exit", QStyle::SP_DialogCloseButton, "Ctrl+W; Ctrl+Q",
     InFileMenu, SeparatorBefore, nullptr, &W::quitProgram},

    {Command::AutoClosePopup, "Auto-Close Popup Window After Finishing", nullptr, nullptr, nullptr, kNoStyleIcon,
     nullptr, InSettingsMenu, Checkable, &setting::AutoClosePopup, &W::toggleAutoClose},
    {Command::RecognizeEnvironmentVariables, "Recognize Environment Variables", nullptr, nullptr, nullptr,
     kNoStyleIcon, nullptr, InSettingsMenu, Checkable, &setting::EnvironmentVariables,
     &W::toggleEnvironmentVariables},
    // On Linux a network share is a folder where it is mounted: the option has nothing to turn into a
    // path, and says so rather than pretend.
    {Command::RecognizeNetworkDrives, "Recognize Network Drives", nullptr,
     "Network shares are mounted folders on Linux: their paths are used as they are.", nullptr, kNoStyleIcon,
     nullptr, InSettingsMenu, Checkable, &setting::NetworkDrives, &W::toggleNetworkDrives},
    {Command::SmallButtons, "Small Buttons", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr, InSettingsMenu,
     Checkable, &setting::SmallButtons, &W::toggleSmallButtons},
    {Command::StayOnTop, "Stay on Top", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr, InSettingsMenu,
     Checkable, &setting::StayOnTop, &W::toggleStayOnTop},
    {Command::AskBeforePermanentDelete, "Ask Before Deleting Permanently", nullptr, nullptr, nullptr,
     kNoStyleIcon, nullptr, InSettingsMenu, Checkable, &setting::AskBeforePermanentDelete,
     &W::toggleAskBeforePermanentDelete},
    {Command::RememberSettings, "Remember Settings", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr,
     InSettingsMenu, Checkable | SeparatorBefore, &setting::Remember, &W::toggleRememberSettings},
    {Command::ResetToDefaults, "Reset to Defaults", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr,
     InSettingsMenu, 0, nullptr, &W::resetToDefaults},

    {Command::OnlineHelp, "Online Help", nullptr, nullptr, "help-browser", QStyle::SP_DialogHelpButton, "F1",
     InHelpMenu, 0, nullptr, &W::openOnlineHelp},
    // Enabled once the check of this run has ended.
    {Command::UpdateNotifications, "Update Notifications", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr,
     InHelpMenu, Checkable | SeparatorBefore | OnlineOnly | StartsDisabled, &setting::ShowUpdate,
     kToggleUpdateNotifications},
    {Command::ChooseLanguage, "Language...", nullptr, nullptr, "preferences-desktop-locale",
     QStyle::SP_FileDialogInfoView, nullptr, InHelpMenu, SeparatorBefore, nullptr, &W::chooseLanguage},
    {Command::SendFeedback, "Send Feedback...", nullptr, nullptr, "mail-send", QStyle::SP_MessageBoxInformation,
     nullptr, InHelpMenu, OnlineOnly, nullptr, kSendFeedback},
    {Command::About, "About...", nullptr, nullptr, "help-about", QStyle::SP_MessageBoxInformation, nullptr,
     InHelpMenu, 0, nullptr, &W::showAbout},

    {Command::EditTarget, "Edit...", "Edit", "Edit", "document-edit", kNoStyleIcon, nullptr, InListMenu, 0,
     nullptr, &W::editSelected},
    {Command::ListTarget, "List...", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr, InListMenu, 0, nullptr,
     &W::listSelected},
    {Command::OpenFolderLocation, "Open Folder Location...", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr,
     InListMenu, 0, nullptr, &W::showInFileManager},
    {Command::CopyAll, "Copy All", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr, InListMenu, SeparatorBefore,
     nullptr, &W::copyAllTargets},
    {Command::Paste, "Paste", nullptr, nullptr, nullptr, kNoStyleIcon, "Ctrl+V; Shift+Ins", InListMenu, 0,
     nullptr, &W::pasteTargets},
    {Command::RemoveSelected, "Remove Selected", nullptr, "Remove Selected", "list-remove", kNoStyleIcon, nullptr,
     InListMenu | InRemoveMenu, 0, nullptr, &W::removeSelected},
    {Command::RemoveAll, "Remove All", nullptr, "Remove All", "user-trash", kNoStyleIcon, nullptr,
     InListMenu | InRemoveMenu, 0, nullptr, &W::removeAll},
    {Command::AddFiles, "Add Files...", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr, InAddMenu, 0, nullptr,
     &W::addFiles},
    {Command::AddFolders, "Add Folders...", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr, InAddMenu, 0,
     nullptr, &W::addFolders},
    {Command::AddSubfolders, "Add Subfolders...", nullptr, nullptr, nullptr, kNoStyleIcon, nullptr, InAddMenu, 0,
     nullptr, &W::addSubfolders},
    {Command::AddRecursiveSubfolders, "Add Recursive Subfolders...", nullptr, nullptr, nullptr, kNoStyleIcon,
     nullptr, InAddMenu, 0, nullptr, &W::addRecursiveSubfolders},

    {Command::ShowAddMenu, nullptr, "Add", "Add", "list-add", kNoStyleIcon, nullptr, 0, 0, nullptr,
     &W::showAddMenu},
    {Command::ShowRemoveMenu, nullptr, "Remove", nullptr, nullptr, kNoStyleIcon, nullptr, 0, 0, nullptr,
     &W::showRemoveMenu},
    {Command::LoadTargetList, nullptr, "Load", "Load target list from file...", "document-open", kNoStyleIcon,
     nullptr, 0, 0, nullptr, &W::openTargetList},
    {Command::SaveTargetList, nullptr, "Save", "Save target list to file...", "document-save", kNoStyleIcon,
     nullptr, 0, 0, nullptr, &W::saveTargetListAs},
    {Command::ListAll, nullptr, "LIST ALL", nullptr, nullptr, kNoStyleIcon, nullptr, 0, 0, nullptr,
     &W::listAll},
    {Command::DeleteAll, nullptr, "DELETE ALL", nullptr, nullptr, kNoStyleIcon, nullptr, 0, NoAltKey,
     nullptr, &W::deleteAll},
};
// clang-format on

constexpr bool tableInOrder() {
    for (int i = 0; i < kCommandCount; ++i)
        if (int(kCommands[i].id) != i)
            return false;
    return std::size(kCommands) == std::size_t(kCommandCount);
}
static_assert(tableInOrder(), "the command table lists every command once, in the order of Command");

} // namespace

std::span<const CommandInfo> commandTable() {
    return kCommands;
}

const CommandInfo& commandInfo(Command id) {
    return kCommands[int(id)];
}

} // namespace sweepfold
