#!/bin/bash
# Builds the program and runs it on the sample data of the repository, in
# the scratch folder demo/, with the printer going to demo/impresora.txt.
set -euo pipefail
cd "$(dirname "$0")"

herramientas/instalar-paquetes.sh cmake g++ make nettle-dev libsqlite3-dev gettext

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DALMACEN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

rm -rf demo
build/almacen-datos ejemplo demo
: > demo/impresora.txt
estado=0
(cd demo && LPT1="$PWD/impresora.txt" ../build/almacen) || estado=$?
build/almacen-datos informe -o demo/informe.html demo || true
echo
echo "The run ended with exit status $estado. In demo/:"
echo "  Almacen.dat    the new stock   (build/almacen-datos exportar demo/Almacen.dat)"
echo "  Almacen.bak    the stock the run started from"
echo "                 (build/almacen-datos diferencias demo/Almacen.bak demo/Almacen.dat)"
echo "  Aprovisi.dat   supply letters  (code page 437: iconv -f CP437 demo/Aprovisi.dat)"
echo "  impresora.txt  letters printed when the printer was chosen"
echo "  informe.html   the report of the run, to open in a browser"
echo "                 (build/almacen-datos informe --help)"
