#pragma once
// Every warning and yes/no question of the main program: a modal box whose caption and button
// captions come from the caller (already translated).

#include <QString>
#include <QStringList>

class QWidget;

namespace sweepfold {

enum class DialogKind { Warning, Confirmation };

// Standard buttons, in the fixed order in which they stand left to right.
enum DialogButton : unsigned {
    DialogYes = 1u << 0,
    DialogNo = 1u << 1,
    DialogOk = 1u << 2,
    DialogCancel = 1u << 3,
};

inline constexpr int kResultOk = 1;
inline constexpr int kResultCancel = 2;
inline constexpr int kResultYes = 6;
inline constexpr int kResultNo = 7;

// Returns 1 (OK), 6 (Yes) or 7 (No). Enter presses OK where shown, else Yes; Escape and the close box
// choose No where shown, else OK. The n-th shown button takes the n-th caption while there is one.
// A lone CR (or CR LF) in message breaks the line. Owned by the active window, centred on the screen.
int showMessageDialog(const QString& message, DialogKind kind, unsigned buttons, const QString& caption,
                      const QStringList& buttonCaptions, QWidget* owner = nullptr);

} // namespace sweepfold
