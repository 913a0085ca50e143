#pragma once
// What a screen reader learns of a window, read through QAccessible as assistive technology reads it,
// and what a person sees of its captions.

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace testsupport {

// The controls of `window` a person can reach (shown, and taking the focus or clicked) that a reader
// would announce without a name, as "objectName: class" lines, and the window itself when its role is
// not one of a window.
inline QStringList unnamedControls(QWidget* window) {
    QStringList unnamed;
    QAccessibleInterface* self = QAccessible::queryAccessibleInterface(window);
    if (!self || (self->role() != QAccessible::Window && self->role() != QAccessible::Dialog))
        unnamed << QStringLiteral("the window itself: role %1").arg(self ? int(self->role()) : -1);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const bool reachable = w->isVisibleTo(window) && w->isEnabled() &&
                               (w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(w));
        if (!reachable)
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << w->objectName() + QStringLiteral(": ") + QLatin1String(w->metaObject()->className());
    }
    return unnamed;
}

// The captions of `window` shown smaller than their text needs, by caption: narrower than the widget's
// size hint, or lower than a line of its font (a wrapping label: than its lines at its width).
inline QStringList clippedCaptions(QWidget* window) {
    QStringList clipped;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QString text;
        int needed = w->fontMetrics().height();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            if (label->wordWrap())
                needed = label->heightForWidth(label->width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
        }
        if (text.isEmpty() || !w->isVisibleTo(window))
            continue;
        const bool wrapped = qobject_cast<QLabel*>(w) && static_cast<QLabel*>(w)->wordWrap();
        if ((!wrapped && w->width() < w->sizeHint().width()) || w->height() < needed)
            clipped << text;
    }
    return clipped;
}

} // namespace testsupport
