#!/bin/bash
# Installs what the tests need, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")"

paquetes=(cmake g++ make pkg-config libgtest-dev libgmock-dev libvterm-dev
          groff-base man-db dpkg-dev file clang libclang-rt-14-dev
          cups cups-client cups-filters cups-ipp-utils poppler-utils fonts-dejavu-core)
herramientas/instalar-paquetes.sh "${paquetes[@]}"

dir=build-pruebas
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DALMACEN_SANITIZE=ON -DALMACEN_WERROR=ON
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 300
# On CI each fuzzer runs for a minute. What it finds is printed, with the
# input, to be fixed and stored among the regression inputs; it does not
# hold back the rest of the run, whose tests replay every stored input.
if [ "${CI:-}" = true ]; then
  pruebas/fuzz/ejecutar.sh 60 || echo "fuzzing: a finding or a failed fuzz build, shown above"
fi
