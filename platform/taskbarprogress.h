#pragma once
// Progress on the program's taskbar button: the com.canonical.Unity.LauncherEntry "Update" signal,
// which KDE Plasma, Ubuntu Dock, Dash to Dock and Plank show on the launcher of the .desktop file.
// Without a session bus every call does nothing, quickly and silently.

#include <QString>

namespace sweepfold::platform {

inline constexpr char kDesktopFileName[] = "sweepfold.desktop";

class TaskbarProgress {
  public:
    enum class State { None, Normal };
    explicit TaskbarProgress(QString desktopFile = QLatin1String(kDesktopFileName));

    int value() const { return m_value; } // 0..100
    // One update of value (0..100) and state together.
    void setProgress(int percent, State state);

  private:
    void publish();
    QString m_appUri;
    int m_value = 0;
    State m_state = State::None;
};

} // namespace sweepfold::platform
