/*
 * Tags a widget with a dynamic property and registers an accessibility factory that answers only
 * for tagged widgets.
 */
#include "accessiblewindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace sweepfold::platform {

namespace {

const char kWindowRole[] = "sweepfoldAccessibleWindow";

QAccessibleInterface* windowInterface(const QString&, QObject* object) {
    // Null leaves the object to the other factories, so untagged widgets keep their usual role.
    if (!object || !object->isWidgetType() || !object->property(kWindowRole).toBool())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

} // namespace

void announceAsWindow(QWidget* window) {
    // The initializer runs once, however many windows are announced.
    static const bool installed = (QAccessible::installFactory(&windowInterface), true);
    Q_UNUSED(installed);
    window->setProperty(kWindowRole, true);
}

} // namespace sweepfold::platform
