// The Windows build has no libintl: the message catalogues are compiled
// into the programs (catalogo.cpp), and dgettext and dngettext look the
// message up in the one catalogue chosen (catalogo.h). With none chosen,
// or for a message it lacks, the message stays as the source holds it.
#pragma once

#include <locale.h>

// The C library of Windows has no LC_MESSAGES; libintl's own value.
#ifndef LC_MESSAGES
#define LC_MESSAGES 1729
#endif

const char* dgettext(const char* dominio, const char* mensaje);
const char* dngettext(const char* dominio, const char* uno, const char* varios, unsigned long n);
