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

struct CommandInfo {
    Command id;
    // English captions, which are also the translation keys; null where the command does not appear.
    const char* menuCaption;   // in its menus
    const char* buttonCaption; // on its large button
    const char* hint; // the small button's tooltip and accessible name; else the menu entry's tooltip
    // A theme icon; where the theme has none, the program's own drawing of that name when there is
    // one (every small button's), else the style's standard icon.
    const char* icon;
    QStyle::StandardPixmap styleIcon;
    const char* keys; // QKeySequence's portable text, "; " between several
    unsigned menus;   // CommandMenu flags
    unsigned flags;   // CommandFlag flags
    // For an option of the Settings menu: its key in settings.ini.
    const IntegerSetting* setting;
    void (MainWindow::*run)();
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
