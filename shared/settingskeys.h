#pragma once
// Every key of settings.ini and updates.ini, with its default: the one place both programs name them.
// Keys are compared without regard to letter case; the spellings below are the ones written.

namespace sweepfold {

struct IntegerSetting {
    const char* key;
    int defaultValue;
};
// A text setting's default is the empty text.
struct TextSetting {
    const char* key;
};

namespace setting {

// settings.ini, section Settings, in the settings folder both programs share.

// Whether the job in delete.txt is still to run: "1" when the main program has handed it over, "0"
// once the worker has run it.
inline constexpr TextSetting Action{"Action"};
inline constexpr char kActionPending[] = "1";
inline constexpr char kActionCompleted[] = "0";
// The chosen language's file name (German.lang.txt); empty: the language follows the locale.
inline constexpr TextSetting LanguageFile{"LanguageFile"};
// The options of the Settings menu, 1 on and 0 off.
inline constexpr IntegerSetting AutoClosePopup{"AutoClosePopup", 0};
inline constexpr IntegerSetting EnvironmentVariables{"EnvironmentVariables", 0};
inline constexpr IntegerSetting NetworkDrives{"NetworkDrives", 0};
inline constexpr IntegerSetting SmallButtons{"SmallButtons", 0};
inline constexpr IntegerSetting StayOnTop{"StayOnTop", 0};
// 1: DELETE ALL asks before a permanent job, saying what it removes.
inline constexpr IntegerSetting AskBeforePermanentDelete{"AskBeforePermanentDelete", 1};
// 0: neither the window's place nor the list is remembered.
inline constexpr IntegerSetting Remember{"Remember", 1};
// The main window's frame, in desktop pixels, and whether it was maximized ("Maximized" or "Normal").
inline constexpr IntegerSetting Left{"Left", 0};
inline constexpr IntegerSetting Top{"Top", 0};
inline constexpr IntegerSetting Width{"Width", 0};
inline constexpr IntegerSetting Height{"Height", 0};
inline constexpr TextSetting WindowState{"WindowState"};
inline constexpr char kWindowMaximized[] = "Maximized";
inline constexpr char kWindowNormal[] = "Normal";

// updates.ini, section Settings, always in the per-user folder: the update check's memory.

// The day of the last check (yyyy-MM-dd) and how many checks ran that day.
inline constexpr TextSetting LastUpdateCheck{"LastUpdateCheck"};
inline constexpr IntegerSetting LastUpdateCheckCount{"LastUpdateCheckCount", 0};
// 0: never ask the server.
inline constexpr IntegerSetting ShowUpdate{"ShowUpdate", 1};
// What the server last answered: the newest version and where to get it.
inline constexpr TextSetting CurrentVersion{"CurrentVersion"};
inline constexpr TextSetting CurrentURL{"CurrentURL"};

} // namespace setting
} // namespace sweepfold
