#!/bin/bash
# Configures the tree with GoogleTest hidden from CMake, as on a machine
# that lacks it: configure must go through, say that the tests are left
# out, and leave the programs and the package to build, with no test.
set -euo pipefail
fuente=$1
construccion=$2
rm -rf "$construccion"
salida=$(cmake -S "$fuente" -B "$construccion" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1) || {
  echo "configure failed without GoogleTest:" >&2
  echo "$salida" >&2
  exit 1
}
grep -q "The tests are left out: GoogleTest" <<<"$salida" ||
  { echo "configure says nothing of the tests left out:" >&2; echo "$salida" >&2; exit 1; }
objetivos=$(cmake --build "$construccion" --target help)
for objetivo in almacen almacen-datos package; do
  grep -qx "\.\.\. $objetivo" <<<"$objetivos" ||
    { echo "no target $objetivo without GoogleTest" >&2; exit 1; }
done
if grep -q "_test\$" <<<"$objetivos"; then
  echo "test targets are built without GoogleTest:" >&2
  grep "_test\$" <<<"$objetivos" >&2
  exit 1
fi
rm -rf "$construccion"
echo "configure without GoogleTest leaves the tests out and builds the programs"
