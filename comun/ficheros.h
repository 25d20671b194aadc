// The names of the run's files, all in the current directory, for the
// phases: the rule book's (reglas/propios.h), where they and the list of
// them are defined once for both commands.
#pragma once

#include "reglas/propios.h"
