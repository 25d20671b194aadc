// The names of the run's files, all in the current directory; the list of
// them is the system side's (reglas/propios.h).
#pragma once

#include "reglas/propios.h"
