// The main sequence: the console and the printer made ready, the five
// phases in order, the end of the run.
#pragma once

// Runs the whole program and returns its exit status (0); a failure ends
// the process from inside.
int EjecutarPrograma();
