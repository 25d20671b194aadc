#!/bin/bash
# Builds the release program and the benchmark in a directory of their own
# and runs the benchmark: a data set of 100 products, 1,000 clients and
# 100,000 orders (and a run of a million), keys typed ahead and one at a
# time, and a slow link; each figure next to its target. Each time is the
# median of five paired runs (the program, then its floor, almacen-suelo).
#
#   rendimiento/medir.sh [BUILD-DIR [WORK-DIR]]
#
# Defaults: /tmp/almacen-rendimiento/build and /tmp/almacen-rendimiento/datos
# (about 1 GB while it runs). It takes about two minutes.
# Extra options go to the benchmark through MEDIR_OPCIONES, for example
# MEDIR_OPCIONES="--pedidos 10000 --grande 0" for a quick look.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-/tmp/almacen-rendimiento/build}"
trabajo="${2:-/tmp/almacen-rendimiento/datos}"

# What the release build and the benchmark need, installed when missing.
"$raiz/herramientas/instalar-paquetes.sh" cmake g++ make pkg-config libvterm-dev nettle-dev \
  libsqlite3-dev gettext gzip strace

cmake -S "$raiz" -B "$build" -DCMAKE_BUILD_TYPE=Release -DALMACEN_TESTS=OFF \
      -DALMACEN_SANITIZE=OFF -DALMACEN_RENDIMIENTO=ON > /dev/null
cmake --build "$build" -j4 --target almacen almacen-medir almacen-suelo almacen-trivial \
      almacen-repetidor almacen-lanzador cuenta_malloc > /dev/null

mkdir -p "$trabajo"
b="$build/partes/rendimiento"
# shellcheck disable=SC2086
"$b/almacen-medir" --almacen "$build/almacen" --suelo "$b/almacen-suelo" --trivial "$b/almacen-trivial" \
  --repetidor "$b/almacen-repetidor" --lanzador "$b/almacen-lanzador" \
  --cuenta "$b/libcuenta_malloc.so" \
  --trabajo "$trabajo" ${MEDIR_OPCIONES:-}
# The captured output is large; the data sets and the strace logs stay.
rm -f "$trabajo"/*.bin "$trabajo"/papel.txt
