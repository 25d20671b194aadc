#!/bin/bash
# Installs what the tests need, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs the whole suite.
#
# --rapido: the quick loop while developing; the unit and whole-program
# tests only, without the print system, LibreOffice, the browser, the
# package check, the fuzzers' build and the Windows build under Wine (CI
# runs everything).
set -euo pipefail
cd "$(dirname "$0")"

rapido=false
case "${1:-}" in
  "") ;;
  --rapido) rapido=true ;;
  *) echo "usage: $0 [--rapido]" >&2; exit 2 ;;
esac

paquetes=(cmake g++ make pkg-config libgtest-dev libgmock-dev libvterm-dev nettle-dev attr acl
          libsqlite3-dev sqlite3 groff-base man-db dpkg-dev file gettext tidy
          strace python3 e2fsprogs mount)
if ! $rapido; then
  paquetes+=(clang libclang-rt-14-dev lintian
             libreoffice-calc-nogui
             cups cups-client cups-filters cups-ipp-utils poppler-utils fonts-dejavu-core
             chromium nodejs
             g++-mingw-w64-x86-64-posix wine wine64 googletest tcl nsis)
fi
herramientas/instalar-paquetes.sh "${paquetes[@]}"

dir=build-pruebas
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DALMACEN_SANITIZE=ON -DALMACEN_WERROR=ON
cmake --build "$dir" -j"$(nproc)"
if $rapido; then
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 300 \
    -LE '^(paquete|impresion|hoja_calculo|navegador)$'
  exit
fi
# The fuzz targets build with clang alone, so a clang-only break shows only
# here: it fails the run like any other build.
pruebas/fuzz/ejecutar.sh --construir
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 300
# The Windows build, tested under Wine; its time is shown, as CI allows it
# three minutes.
inicio=$SECONDS
herramientas/windows.sh build-windows "$dir"
echo "windows: built and tested in $((SECONDS - inicio)) s"
# On CI each fuzzer runs for a minute. What it finds is printed, with the
# input, to be fixed and stored among the regression inputs; a chance
# finding does not hold back the run, whose tests replay every stored
# input. A build that fails still does.
if [ "${CI:-}" = true ]; then
  estado=0
  pruebas/fuzz/ejecutar.sh 60 || estado=$?
  if [ "$estado" -eq 1 ]; then
    echo "fuzzing: a finding, shown above"
  elif [ "$estado" -ne 0 ]; then
    exit "$estado"
  fi
fi
