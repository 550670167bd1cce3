// The data files reaching for SQLite itself: the layer check must refuse it.
#include <sqlite3.h>
