#pragma once
// Every command of the main window in one table: its caption in menus and on buttons, its icon, its
// keys, where it appears and what it runs. The window builds its menu bar, menus, buttons, tooltips and
// accessible names from the table, and gives every caption its Alt key from it.

#include "altkeys.h"
#include "settingskeys.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <span>

namespace sweepfold {

class MainWindow;

enum class Command {
    // File
    LoadOperationFile,
    SaveOperationFile,
    SaveOperationFileAs,
    ScheduleOperationFile,
    RestoreLastTrashJob,
    Exit,
    // Settings
    AutoClosePopup,
    RecognizeEnvironmentVariables,
    RecognizeNetworkDrives,
    SmallButtons,
    StayOnTop,
    AskBeforePermanentDelete,
    RememberSettings,
    ResetToDefaults,
    // Help
    OnlineHelp,
    UpdateNotifications,
    ChooseLanguage,
    SendFeedback,
    About,
    // The list's context menu and the menus of the Add and Remove buttons
    EditTarget,
    ListTarget,
    OpenFolderLocation,
    CopyAll,
    Paste,
    RemoveSelected,
    RemoveAll,
    AddFiles,
    AddFolders,
    AddSubfolders,
    AddRecursiveSubfolders,
    // Buttons only
    ShowAddMenu,
    ShowRemoveMenu,
    LoadTargetList,
    SaveTargetList,
    ListAll,
    DeleteAll,
};
inline constexpr int kCommandCount = int(Command::DeleteAll) + 1;

// The menus a command can appear in; the menu bar holds the first three.
enum CommandMenu : unsigned {
    InFileMenu = 1 << 0,
    InSettingsMenu = 1 << 1,
    InHelpMenu = 1 << 2,
    InListMenu = 1 << 3,
    InRemoveMenu = 1 << 4,
    InAddMenu = 1 << 5,
};

enum CommandFlag : unsigned {
    Checkable = 1 << 0,
    SeparatorBefore = 1 << 1, // in each of its menus
    OnlineOnly = 1 << 2,      // left out of a build without online code
    NoAltKey = 1 << 3,        // DELETE ALL: a job starts only by a deliberate press, never by a slip
    StartsDisabled = 1 << 4,
};

// A row of the table, written with designated initializers: what a row leaves out is absent.
struct CommandInfo {
    Command id;
    // English captions, which are also the translation keys; null where the command does not appear.
    const char* menuCaption = nullptr;   // in its menus
    const char* buttonCaption = nullptr; // on its large button
    const char* hint =
        nullptr; // the small button's tooltip and accessible name; else the menu entry's tooltip
    // A theme icon; where the theme has none, the program's own drawing of that name when there is
    // one (every small button's), else the style's standard icon (SP_CustomBase: none).
    const char* icon = nullptr;
    QStyle::StandardPixmap styleIcon = QStyle::SP_CustomBase;
    const char* keys = nullptr; // QKeySequence's portable text, "; " between several
    unsigned menus = 0;         // CommandMenu flags
    unsigned flags = 0;         // CommandFlag flags
    // For an option of the Settings menu: its key in settings.ini.
    const IntegerSetting* setting = nullptr;
    void (MainWindow::*run)() = nullptr;
};

// The table, in the order of the menus.
std::span<const CommandInfo> commandTable();
const CommandInfo& commandInfo(Command id);

// The button bar, left to right: the large buttons, or with Small Buttons on, the small ones.
inline constexpr Command kLargeButtons[] = {Command::ShowAddMenu, Command::ShowRemoveMenu,
                                            Command::EditTarget, Command::LoadTargetList,
                                            Command::SaveTargetList};
inline constexpr Command kSmallButtons[] = {Command::ShowAddMenu,    Command::RemoveSelected,
                                            Command::RemoveAll,      Command::EditTarget,
                                            Command::LoadTargetList, Command::SaveTargetList};
// The bar at the bottom.
inline constexpr Command kActionBar[] = {Command::ListAll, Command::DeleteAll};

} // namespace sweepfold
