#include "testhooks.h"

namespace sweepfold::testhooks {

void reached(const char*) {}

} // namespace sweepfold::testhooks
