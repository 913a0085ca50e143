#pragma once
// Every warning and yes/no question of the main program: a modal box whose caption and button
// captions come from the caller (already translated).

#include <QString>
#include <QStringList>

class QScreen;
class QWidget;

namespace sweepfold {

enum class DialogKind { Warning, Confirmation, Information, Error };

// Standard buttons, in the fixed order in which they stand left to right.
enum DialogButton : unsigned {
    DialogYes = 1u << 0,
    DialogNo = 1u << 1,
    DialogOk = 1u << 2,
    DialogCancel = 1u << 3,
};

// A path as a message shows it: control characters (NUL, line breaks...) as "\xNN", and the middle of
// a long path left out, so that a garbage path cannot make a message wider than the screen.
QString shownPath(const QString& path);
// Paths one a line, at most `most` of them, then how many more there are.
QString shownPaths(const QStringList& paths, int most = 10);

// Moves a window (frame included) to the middle of the screen's work area: of `screen`, else of the
// screen it is on.
void centreOnScreen(QWidget* window, const QScreen* screen = nullptr);
// Moves a window (frame included) to the middle of the window `over`, kept on its screen.
void centreOnWindow(QWidget* window, const QWidget* over);

// What some questions add: another default button (Enter presses it), and a check box under the
// message whose mark is read back through checked.
struct DialogExtras {
    unsigned defaultButton = 0; // 0: OK where shown, else Yes
    QString checkBox;
    bool* checked = nullptr;
};

// The button the user pressed. Enter presses the focused button, at first the default one (OK where
// shown, else Yes, unless extras name another); Escape and the close box press No where shown, else
// Cancel, else OK. The n-th shown button takes the n-th caption while there is one. A lone CR (or CR
// LF) in message breaks the line. Owned by owner (else the active window), centred on its screen.
DialogButton showMessageDialog(const QString& message, DialogKind kind, unsigned buttons,
                               const QString& caption, const QStringList& buttonCaptions,
                               QWidget* owner = nullptr, const DialogExtras& extras = {});

// The program's one yes/no question: caption "Confirmation", buttons "Yes" and "No", translated. True
// only for Yes.
bool askYesNo(const QString& question, QWidget* owner);
// The same question where No is the safe answer: No is the default; with a check box "Do not ask
// again", whose mark goes to doNotAskAgain.
bool askYesNoDefaultNo(const QString& question, QWidget* owner, bool* doNotAskAgain);
// The program's warning: caption "Warning" and an "OK" button, translated.
void showWarning(const QString& message, QWidget* owner);
// The program's one error box: an error icon and an "OK" button.
void showErrorBox(const QString& message, const QString& caption, QWidget* owner);

} // namespace sweepfold
