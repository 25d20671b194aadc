#include "programa/secuencia.h"

int main() { return EjecutarPrograma(); }
