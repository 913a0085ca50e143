/*
 * Binds each command of the main window to its captions, keys, menus, setting and the MainWindow
 * method it runs, in one table fixed at compile time. Code that needs all commands walks
 * commandTable, while commandInfo fetches a single row by using the command's number as the index.
 * That lookup relies on the rows standing in the order of the Command enum, which a check at
 * compile time enforces. The table holds no running state: whether an entry is ticked or enabled
 * now has to be kept elsewhere, and a row gives only its starting flags and the setting it belongs
 * to.
 */
#include "commands.h"
#include "mainwindow.h"

#include <QSet>

namespace sweepfold {

namespace {

using W = MainWindow;

#if SWEEPFOLD_ONLINE
// The table refers to these two constants instead of the methods themselves, so that its rows can
// stay the same whether or not the online code is built.
constexpr auto kToggleUpdateNotifications = &W::toggleUpdateNotifications;
constexpr auto kSendFeedback = &W::sendFeedback;
#else
// The type is spelled out because auto would deduce plain nullptr_t. The rows of both commands
// stay in the table with no method to run, which keeps the number of every later command
// unchanged. Calling through a null member pointer is undefined, so anything that runs a command
// has to leave out OnlineOnly rows in such a build, or test run first.
constexpr void (W::*kToggleUpdateNotifications)() = nullptr;
constexpr void (W::*kSendFeedback)() = nullptr;
#endif

// Each row's place must equal the number of its id: LoadOperationFile is 0 and DeleteAll, the
// last, is 35. Within a row, the fields must follow the order of their declaration in CommandInfo,
// as C++ demands of designated initializers; a field left out takes its default, so a command
// without menus has menus 0. Menus and flags are sums of bits: RemoveSelected stands in the list
// menu (8) and the Remove menu (16), which gives 24, and UpdateNotifications has flags 1 + 2 + 4 +
// 16 = 23. Each run method takes no arguments and returns nothing.
constexpr CommandInfo kCommands[] = {
    {.id = Command::LoadOperationFile,
     .menuCaption = "Load Operation File...",
     .menus = InFileMenu,
     .run = &W::openOperationFile},
    {.id = Command::SaveOperationFile,
     .menuCaption = "Save Operation File...",
     .keys = "Ctrl+S",
     .menus = InFileMenu,
     .run = &W::saveCurrentOperationFile},
    {.id = Command::SaveOperationFileAs,
     .menuCaption = "Save Operation File As...",
     .menus = InFileMenu,
     .run = &W::saveOperationFileAs},
    // Only a saved operation file can be run by a timer.
    {.id = Command::ScheduleOperationFile,
     .menuCaption = "Schedule This Operation File...",
     .menus = InFileMenu,
     .flags = StartsDisabled,
     .run = &W::scheduleOperationFile},
    {.id = Command::RestoreLastTrashJob,
     .menuCaption = "Restore Last Trash Job...",
     .icon = "edit-undo",
     .styleIcon = QStyle::SP_ArrowBack,
     .menus = InFileMenu,
     .flags = SeparatorBefore,
     .run = &W::restoreLastTrashJob},
    // Ctrl+Q as well, as every program on the desktop quits.
    {.id = Command::Exit,
     .menuCaption = "Exit",
     .icon = "application-exit",
     .styleIcon = QStyle::SP_DialogCloseButton,
     .keys = "Ctrl+W; Ctrl+Q",
     .menus = InFileMenu,
     .flags = SeparatorBefore,
     .run = &W::quitProgram},

    {.id = Command::AutoClosePopup,
     .menuCaption = "Auto-Close Popup Window After Finishing",
     .menus = InSettingsMenu,
     .flags = Checkable,
     .setting = &setting::AutoClosePopup,
     .run = &W::toggleAutoClose},
    {.id = Command::RecognizeEnvironmentVariables,
     .menuCaption = "Recognize Environment Variables",
     .menus = InSettingsMenu,
     .flags = Checkable,
     .setting = &setting::EnvironmentVariables,
     .run = &W::toggleEnvironmentVariables},
    // On Linux a network share is a folder where it is mounted: the option has nothing to turn into a
    // path, and says so rather than pretend.
    {.id = Command::RecognizeNetworkDrives,
     .menuCaption = "Recognize Network Drives",
     .hint = "Network shares are mounted folders on Linux: their paths are used as they are.",
     .menus = InSettingsMenu,
     .flags = Checkable,
     .setting = &setting::NetworkDrives,
     .run = &W::toggleNetworkDrives},
    {.id = Command::SmallButtons,
     .menuCaption = "Small Buttons",
     .menus = InSettingsMenu,
     .flags = Checkable,
     .setting = &setting::SmallButtons,
     .run = &W::toggleSmallButtons},
    {.id = Command::StayOnTop,
     .menuCaption = "Stay on Top",
     .menus = InSettingsMenu,
     .flags = Checkable,
     .setting = &setting::StayOnTop,
     .run = &W::toggleStayOnTop},
    {.id = Command::AskBeforePermanentDelete,
     .menuCaption = "Ask Before Deleting Permanently",
     .menus = InSettingsMenu,
     .flags = Checkable,
     .setting = &setting::AskBeforePermanentDelete,
     .run = &W::toggleAskBeforePermanentDelete},
    {.id = Command::RememberSettings,
     .menuCaption = "Remember Settings",
     .menus = InSettingsMenu,
     .flags = Checkable | SeparatorBefore,
     .setting = &setting::Remember,
     .run = &W::toggleRememberSettings},
    {.id = Command::ResetToDefaults,
     .menuCaption = "Reset to Defaults",
     .menus = InSettingsMenu,
     .run = &W::resetToDefaults},

    {.id = Command::OnlineHelp,
     .menuCaption = "Online Help",
     .icon = "help-browser",
     .styleIcon = QStyle::SP_DialogHelpButton,
     .keys = "F1",
     .menus = InHelpMenu,
     .run = &W::openOnlineHelp},
    // Enabled once the check of this run has ended.
    {.id = Command::UpdateNotifications,
     .menuCaption = "Update Notifications",
     .menus = InHelpMenu,
     .flags = Checkable | SeparatorBefore | OnlineOnly | StartsDisabled,
     .setting = &setting::ShowUpdate,
     .run = kToggleUpdateNotifications},
    {.id = Command::ChooseLanguage,
     .menuCaption = "Language...",
     .icon = "preferences-desktop-locale",
     .styleIcon = QStyle::SP_FileDialogInfoView,
     .menus = InHelpMenu,
     .flags = SeparatorBefore,
     .run = &W::chooseLanguage},
    {.id = Command::SendFeedback,
     .menuCaption = "Send Feedback...",
     .icon = "mail-send",
     .styleIcon = QStyle::SP_MessageBoxInformation,
     .menus = InHelpMenu,
     .flags = OnlineOnly,
     .run = kSendFeedback},
    {.id = Command::About,
     .menuCaption = "About...",
     .icon = "help-about",
     .styleIcon = QStyle::SP_MessageBoxInformation,
     .menus = InHelpMenu,
     .run = &W::showAbout},

    {.id = Command::EditTarget,
     .menuCaption = "Edit...",
     .buttonCaption = "Edit",
     .hint = "Edit",
     .icon = "document-edit",
     .menus = InListMenu,
     .run = &W::editSelected},
    {.id = Command::ListTarget, .menuCaption = "List...", .menus = InListMenu, .run = &W::listSelected},
    {.id = Command::OpenFolderLocation,
     .menuCaption = "Open Folder Location...",
     .menus = InListMenu,
     .run = &W::showInFileManager},
    {.id = Command::CopyAll,
     .menuCaption = "Copy All",
     .menus = InListMenu,
     .flags = SeparatorBefore,
     .run = &W::copyAllTargets},
    {.id = Command::Paste,
     .menuCaption = "Paste",
     .keys = "Ctrl+V; Shift+Ins",
     .menus = InListMenu,
     .run = &W::pasteTargets},
    {.id = Command::RemoveSelected,
     .menuCaption = "Remove Selected",
     .hint = "Remove Selected",
     .icon = "list-remove",
     .menus = InListMenu | InRemoveMenu,
     .run = &W::removeSelected},
    {.id = Command::RemoveAll,
     .menuCaption = "Remove All",
     .hint = "Remove All",
     .icon = "user-trash",
     .menus = InListMenu | InRemoveMenu,
     .run = &W::removeAll},
    {.id = Command::AddFiles, .menuCaption = "Add Files...", .menus = InAddMenu, .run = &W::addFiles},
    {.id = Command::AddFolders, .menuCaption = "Add Folders...", .menus = InAddMenu, .run = &W::addFolders},
    {.id = Command::AddSubfolders,
     .menuCaption = "Add Subfolders...",
     .menus = InAddMenu,
     .run = &W::addSubfolders},
    {.id = Command::AddRecursiveSubfolders,
     .menuCaption = "Add Recursive Subfolders...",
     .menus = InAddMenu,
     .run = &W::addRecursiveSubfolders},

    {.id = Command::ShowAddMenu,
     .buttonCaption = "Add",
     .hint = "Add",
     .icon = "list-add",
     .run = &W::showAddMenu},
    {.id = Command::ShowRemoveMenu, .buttonCaption = "Remove", .run = &W::showRemoveMenu},
    {.id = Command::LoadTargetList,
     .buttonCaption = "Load",
     .hint = "Load target list from file...",
     .icon = "document-open",
     .run = &W::openTargetList},
    {.id = Command::SaveTargetList,
     .buttonCaption = "Save",
     .hint = "Save target list to file...",
     .icon = "document-save",
     .run = &W::saveTargetListAs},
    {.id = Command::ListAll, .buttonCaption = "LIST ALL", .run = &W::listAll},
    {.id = Command::DeleteAll, .buttonCaption = "DELETE ALL", .flags = NoAltKey, .run = &W::deleteAll},
};

// Compares each row's id with its index, then the number of rows with the number of commands. If
// Exit (5) and RestoreLastTrashJob (4) changed places, index 4 would hold id 5 and the result
// would be false.
constexpr bool tableInOrder() {
    // A table with too few rows makes this loop read past its end, which is not allowed in a
    // constant expression, so the build stops in that case too.
    for (int i = 0; i < kCommandCount; ++i)
        if (int(kCommands[i].id) != i)
            return false;
    // The loop looks at the first kCommandCount rows only; this comparison catches extra rows
    // after them.
    return std::size(kCommands) == std::size_t(kCommandCount);
}
// Since kCommandCount is derived from DeleteAll, that command has to stay last in the enum. One
// added after it without a row would pass this check, and commandInfo would then read beyond the
// table; new commands belong before it, with their row at the matching place.
static_assert(tableInOrder(), "the command table lists every command once, in the order of Command");

} // namespace

// The span refers to the constant table itself and copies nothing, so it and references to its
// rows stay valid for the whole run. A row's index in it can be converted back to its Command.
std::span<const CommandInfo> commandTable() {
    return kCommands;
}

// Direct indexing without a search or a range check: commandInfo(Command::About) reads row 18. The
// compile-time check above covers the commands up to DeleteAll, so an id made by casting some
// other number must not be passed. The returned reference stays valid for the whole run.
const CommandInfo& commandInfo(Command id) {
    return kCommands[int(id)];
}

} // namespace sweepfold
