#include "contacts/form/form.h"
