#!/bin/bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the five of them side by side for
# SECONDS each (default 60), and prints libFuzzer's final figures:
# executions and coverage.
#
# A finding (crash, sanitizer report, broken promise, hang) makes the script
# exit with 1; the input is left in the build tree and printed in base64.
# Once the fault is fixed, store it under regresiones/<target>/ so that the
# normal tests replay it. A build that fails exits with 2, so that callers
# can hold a broken build apart from a chance finding.
#
# Usage: pruebas/fuzz/ejecutar.sh [SECONDS]   build, then fuzz
#        pruebas/fuzz/ejecutar.sh --construir  build only
# ALMACEN_FUZZ_BUILD names the build directory (default: build-fuzz at the
# top of the tree).
set -euo pipefail

solo_construir=false
if [ "${1:-}" = --construir ]; then
  solo_construir=true
  shift
fi
segundos=${1:-60}
aqui=$(cd "$(dirname "$0")" && pwd)
raiz=$(cd "$aqui/../.." && pwd)
dir=${ALMACEN_FUZZ_BUILD:-$raiz/build-fuzz}
objetivos=(carga ejecucion teclas pantalla csv)
declare -A largo=([carga]=12000 [ejecucion]=4096 [teclas]=512 [pantalla]=2048 [csv]=4096)

mkdir -p "$dir"
if ! { cmake -S "$raiz" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
             -DCMAKE_BUILD_TYPE=RelWithDebInfo -DALMACEN_LIBFUZZER=ON &&
       cmake --build "$dir" -j"$(nproc)" --target "${objetivos[@]/#/fuzz_}"; } \
     >"$dir/construccion.txt" 2>&1; then
  cat "$dir/construccion.txt"
  echo "fuzzing: the build of the fuzz targets failed" >&2
  exit 2
fi
$solo_construir && exit 0

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The runs' scratch directories, removed at the end even after a crash.
base=/dev/shm
[ -w "$base" ] || base=${TMPDIR:-/tmp}
ALMACEN_FUZZ_TMP=$(mktemp -d "$base/almacen-fuzz.XXXXXX")
export ALMACEN_FUZZ_TMP
trap 'rm -rf "$ALMACEN_FUZZ_TMP"' EXIT
declare -A pid
for o in "${objetivos[@]}"; do
  trabajo=$dir/fuzz-trabajo/$o
  rm -rf "$trabajo"
  mkdir -p "$trabajo/corpus" "$trabajo/hallazgos"
  opciones=(-max_total_time="$segundos" -print_final_stats=1 -timeout=10
            -rss_limit_mb=2048 -max_len="${largo[$o]}"
            -artifact_prefix="$trabajo/hallazgos/")
  [ -f "$aqui/$o.dict" ] && opciones+=(-dict="$aqui/$o.dict")
  # New inputs go to the work corpus; the seeds in the tree stay as they are.
  "$dir/fuzz_$o" "${opciones[@]}" "$trabajo/corpus" "$aqui/corpus/$o" \
      >"$trabajo/registro.txt" 2>&1 &
  pid[$o]=$!
done

fallos=0
printf '%-10s %12s %8s %6s %7s %7s  %s\n' target executions exec/s cov ft corpus result
for o in "${objetivos[@]}"; do
  trabajo=$dir/fuzz-trabajo/$o
  registro=$trabajo/registro.txt
  resultado=ok
  wait "${pid[$o]}" || resultado=FINDING
  if compgen -G "$trabajo/hallazgos/*" >/dev/null; then resultado=FINDING; fi
  cifra() { grep -o "^stat::$1: *[0-9]*" "$registro" | grep -o '[0-9]*$' || echo -; }
  ultima=$(grep -E '^#[0-9]+' "$registro" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' <<<"$ultima" | grep -o '[0-9]*' || echo -)
  ft=$(grep -o 'ft: [0-9]*' <<<"$ultima" | grep -o '[0-9]*' || echo -)
  corp=$(grep -o 'corp: [0-9]*' <<<"$ultima" | grep -o '[0-9]*' || echo -)
  printf '%-10s %12s %8s %6s %7s %7s  %s\n' "$o" "$(cifra number_of_executed_units)" \
         "$(cifra average_exec_per_sec)" "$cov" "$ft" "$corp" "$resultado"
  if [ "$resultado" != ok ]; then
    fallos=1
    echo "---- $o: the end of libFuzzer's log ($registro)"
    tail -n 60 "$registro"
    for h in "$trabajo"/hallazgos/*; do
      [ -f "$h" ] || continue
      echo "---- $o: finding $h (base64)"
      base64 "$h"
    done
  fi
done
exit "$fallos"
