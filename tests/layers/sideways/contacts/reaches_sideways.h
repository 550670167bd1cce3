// One subsystem reaching into another: the layer check must refuse it.
#include "schedule/date_input.h"
