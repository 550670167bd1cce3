// A lower layer reaching up: the layer check must refuse it.
#include "machinery/browse/browse.h"
