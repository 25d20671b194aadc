// The Windows build has no libintl: dgettext and dngettext give the
// message as the source holds it, in English.
#pragma once

inline const char* dgettext(const char*, const char* mensaje) { return mensaje; }
inline const char* dngettext(const char*, const char* uno, const char* varios, unsigned long n) {
  return n == 1 ? uno : varios;
}
