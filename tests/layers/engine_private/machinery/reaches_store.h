// The machinery reaching into the directory store: only the engine's public
// header may be seen outside it, so the layer check must refuse it.
#include "record/sqlite/sqlite_file.h"
