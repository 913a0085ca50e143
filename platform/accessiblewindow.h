#pragma once
// Screen readers call a top-level window built on a plain QWidget a "filler"; this makes it a window.

class QWidget;

namespace sweepfold::platform {

// From now on assistive technology sees `window` with the role of a window.
void announceAsWindow(QWidget* window);

} // namespace sweepfold::platform
