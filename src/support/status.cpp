#include "support/status.h"
