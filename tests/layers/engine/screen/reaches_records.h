// The screen engine reaching for the record files: the layer check must refuse it.
#include "record/record.h"
