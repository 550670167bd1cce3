#include "data/dates.h"
