/*
 * Builds the program's modal message boxes, places windows on a screen and makes paths fit to show
 * in a message. The yes/no, warning and error helpers only choose an icon, button bits and
 * captions; showMessageDialog does the work, blocks in exec() and returns a single button bit. It
 * fixes the size of the box before it asks centreOnWindow or centreOnScreen for a position,
 * because both work from the frame as it is at that moment. shownPath and shownPaths only make
 * text and touch no window.
 */
#include "messagedialog.h"
#include "translator.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace sweepfold {

// Kept whole: the box is built top to bottom as it shows (icon and text, check box, buttons, frame).
DialogButton showMessageDialog(const QString& message, DialogKind kind, unsigned buttons,
                               const QString& caption, const QStringList& buttonCaptions, QWidget* owner,
                               const DialogExtras& extras) {
    // owner can still be null after this, when no window of the program is active; the primary
    // screen then stands in for the owner's.
    if (!owner)
        owner = QApplication::activeWindow();
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("messageDialog"));
    dialog.setWindowTitle(caption);

    auto* layout = new QVBoxLayout(&dialog);
    auto* body = new QHBoxLayout;
    auto* icon = new QLabel(&dialog);
    const QStyle::StandardPixmap pixmap = kind == DialogKind::Warning       ? QStyle::SP_MessageBoxWarning
                                          : kind == DialogKind::Information ? QStyle::SP_MessageBoxInformation
                                          : kind == DialogKind::Error       ? QStyle::SP_MessageBoxCritical
                                                                            : QStyle::SP_MessageBoxQuestion;
    const int iconSize = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
    icon->setPixmap(dialog.style()->standardIcon(pixmap, nullptr, &dialog).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    body->addWidget(icon);
    QString text = message;
    // CR LF goes first: were lone CRs replaced first, "a\r\nb" would become two line breaks
    // instead of one.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    auto* label = new QLabel(text, &dialog);
    label->setObjectName(QStringLiteral("message"));
    // A message can hold a path or other outside text, so something like "<b>" in it must show as
    // typed, not act as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen)
        label->setMaximumWidth(screen->availableGeometry().width() / 2);
    // Wide enough that the window manager can show the whole caption beside its buttons.
    const int captionRoom = dialog.fontMetrics().horizontalAdvance(caption) + 160 - iconSize;
    // The minimum must not pass the maximum. On a work area 1920 wide the maximum is 960, so a
    // caption that needs 1100 still gives 960, and the text wraps there.
    label->setMinimumWidth(std::min(label->maximumWidth(), captionRoom));
    body->addWidget(label, 1);
    layout->addLayout(body);
    QCheckBox* check = nullptr;
    if (!extras.checkBox.isEmpty()) {
        check = new QCheckBox(extras.checkBox, &dialog);
        check->setObjectName(QStringLiteral("checkBox"));
        layout->addWidget(check);
    }

    struct ButtonInfo {
        DialogButton button;
        const char* standard;
    };
    static constexpr ButtonInfo kOrder[] = {
        {DialogYes, "Yes"}, {DialogNo, "No"}, {DialogOk, "OK"}, {DialogCancel, "Cancel"}};
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Starts as the answer for Escape and the close box: No for Yes and No, Cancel for OK and
    // Cancel, OK for a lone OK.
    DialogButton result = (buttons & DialogNo)       ? DialogNo
                          : (buttons & DialogCancel) ? DialogCancel
                                                     : DialogOk;
    const DialogButton escapeResult = result;
    qsizetype shown = 0;
    for (const ButtonInfo& info : kOrder) {
        if (!(buttons & info.button))
            continue;
        // Captions are counted over the shown buttons, not over kOrder: with Yes and Cancel, the
        // second caption goes to Cancel. A button beyond the end of the list gets its untranslated
        // standard name.
        auto* b = new QPushButton(shown < buttonCaptions.size() ? buttonCaptions[shown]
                                                                : QString::fromLatin1(info.standard),
                                  &dialog);
        b->setObjectName(QString::fromLatin1(info.standard));
        ++shown;
        // Enter presses the focused button; with none focused, the default one.
        b->setAutoDefault(true);
        // Without a choice in extras, Yes and No give Yes, and OK and Cancel give OK. A bit that
        // is not among the shown buttons would leave the box with no button marked here.
        const unsigned defaultButton = extras.defaultButton   ? extras.defaultButton
                                       : (buttons & DialogOk) ? DialogOk
                                                              : DialogYes;
        b->setDefault(info.button == defaultButton);
        if (info.button == defaultButton)
            b->setFocus();
        // Capturing the locals by reference works because exec() below returns before they go out
        // of scope. Each click accepts the dialog, which leaves Rejected to mean Escape or the
        // close box.
        QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, &result, pressed = info.button] {
            result = pressed;
            dialog.accept();
        });
        row->addWidget(b);
    }
    row->addStretch(1);
    layout->addLayout(row);

    // A fixed frame with only the close box, in the middle of the window it speaks for (of the screen
    // when no window of the program shows), where the user is looking.
    dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The box takes its final size now, since the centring below computes the top left corner from
    // that size.
    dialog.adjustSize();
    // owner may be a widget inside a window, so its top-level window is what counts. A hidden one
    // gives the user no place to look at, hence the screen.
    if (owner && owner->window()->isVisible())
        centreOnWindow(&dialog, owner->window());
    else
        centreOnScreen(&dialog, screen);
    dialog.setModal(true);
    if (dialog.exec() == QDialog::Rejected)
        result = escapeResult;
    // The mark is handed back whichever way the box was closed, so it also counts together with No
    // or Escape.
    if (check && extras.checked)
        *extras.checked = check->isChecked();
    return result;
}

// Without a given screen it takes the window's own, then the primary one; with no screen at all
// the window stays where it is.
void centreOnScreen(QWidget* window, const QScreen* screen) {
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void centreOnWindow(QWidget* window, const QWidget* over) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(over->frameGeometry().center());
    // Kept on the screen, for a window near its edge.
    if (const QScreen* screen = over->screen()) {
        const QRect room = screen->availableGeometry();
        // std::clamp needs its lower bound not above its upper one, which std::max ensures for a
        // window larger than the screen. With room from 0 to 1919 and a frame 2000 wide, the upper
        // bound would be -81; it becomes 0, and the window starts at the left edge.
        frame.moveLeft(
            std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
        frame.moveTop(
            std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
    }
    window->move(frame.topLeft());
}

QString shownPath(const QString& path) {
    constexpr qsizetype kLongest = 120;
    QString out;
    for (const QChar c : path) {
        // A line feed becomes "\x0a". Surrogates are escaped as well, so U+1F600 shows as
        // "\xd83d\xde00" and the cut below cannot split a pair.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSurrogate())
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    // Measured after the escapes, which lengthen the text. The result is exactly 120 characters:
    // 59 from the start, the ellipsis and 60 from the end.
    if (out.size() > kLongest)
        out = out.left(kLongest / 2 - 1) + QChar(0x2026) + out.right(kLongest / 2);
    return out;
}

// With 13 paths and most at 10, the result is ten lines and then "(+3)". The lone CRs between them
// become line breaks in showMessageDialog.
QString shownPaths(const QStringList& paths, int most) {
    QStringList shown;
    for (qsizetype i = 0; i < paths.size() && i < most; ++i)
        shown << shownPath(paths[i]);
    if (paths.size() > most)
        shown << QStringLiteral("(+%1)").arg(paths.size() - most);
    return shown.join(u'\r');
}

bool askYesNo(const QString& question, QWidget* owner) {
    // Escape and the close box come back as No here, so only a press of Yes gives true.
    return showMessageDialog(question, DialogKind::Confirmation, DialogYes | DialogNo,
                             translate("Confirmation"), {translate("Yes"), translate("No")},
                             owner) == DialogYes;
}

bool askYesNoDefaultNo(const QString& question, QWidget* owner, bool* doNotAskAgain) {
    return showMessageDialog(question, DialogKind::Warning, DialogYes | DialogNo, translate("Confirmation"),
                             {translate("Yes"), translate("No")}, owner,
                             {DialogNo, translate("Do not ask again"), doNotAskAgain}) == DialogYes;
}

void showWarning(const QString& message, QWidget* owner) {
    showMessageDialog(message, DialogKind::Warning, DialogOk, translate("Warning"), {translate("OK")}, owner);
}

void showErrorBox(const QString& message, const QString& caption, QWidget* owner) {
    showMessageDialog(message, DialogKind::Error, DialogOk, caption, {translate("OK")}, owner);
}

} // namespace sweepfold
