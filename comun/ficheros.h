// The names of the run's files, all in the current directory; the list of
// them is the system side's (sistema/propios.h).
#pragma once

#include "sistema/propios.h"
