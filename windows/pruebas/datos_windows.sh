#!/bin/bash
# almacen-datos.exe under Wine against the Linux build's almacen-datos on
# the same cases: each command is run by both, in folders of their own
# holding the same files, and their exit status, their output (paths'
# '\' read as '/', clock times as hh:mm:ss, the default printer /dev/lp0
# as Windows' LPT1) and the files they write must agree byte for byte.
#
#   datos_windows.sh almacen-datos.exe linux/almacen-datos work-folder
#
# Run by ctest from herramientas/windows.sh, which has started the Wine
# server and set its prefix.
set -uo pipefail
exe=$(realpath "$1") linux=$(realpath -m "$2") trabajo=$3
[ -x "$linux" ] || { echo "no Linux almacen-datos at '$linux': skipped"; exit 77; }
rm -rf "$trabajo" && mkdir -p "$trabajo/linux" "$trabajo/windows"
fallos=0

normalizar() { sed -e 's|\\|/|g' -e 's|^/dev/lp0:|LPT1:|' -e 's/[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/hh:mm:ss/g'; }

# caso NAME EXPECTED-STATUS ARGUMENTS...: both run it; the Windows side
# may be given other arguments after "--windows" (a path with '\').
caso() {
  local nombre=$1 esperado=$2
  shift 2
  local args=() argsw=()
  while [ $# -gt 0 ] && [ "$1" != --windows ]; do args+=("$1"); shift; done
  if [ $# -gt 0 ]; then shift; argsw=("$@"); else argsw=("${args[@]}"); fi
  local el ew
  (cd "$trabajo/linux" && "$linux" "${args[@]}" </dev/null >salida 2>errores); el=$?
  (cd "$trabajo/windows" && wine "$exe" "${argsw[@]}" </dev/null >salida 2>errores); ew=$?
  if [ "$el" -ne "$esperado" ] || [ "$ew" -ne "$esperado" ]; then
    echo "FALLO $nombre: exit $el (Linux), $ew (Windows), $esperado expected"
    sed 's/^/  linux: /' "$trabajo/linux/errores"; sed 's/^/  windows: /' "$trabajo/windows/errores"
    fallos=$((fallos + 1))
  fi
  for f in salida errores; do
    if ! cmp -s <(normalizar <"$trabajo/linux/$f") <(tr -d '\r' <"$trabajo/windows/$f" | normalizar); then
      echo "FALLO $nombre: the $f differ"
      diff <(normalizar <"$trabajo/linux/$f") <(normalizar <"$trabajo/windows/$f") | head -20
      fallos=$((fallos + 1))
    fi
  done
}

# iguales NAME FILE...: the files both sides hold are the same bytes.
iguales() {
  local nombre=$1
  shift
  for f in "$@"; do
    if ! cmp "$trabajo/linux/$f" "$trabajo/windows/$f"; then
      echo "FALLO $nombre: $f differs"
      fallos=$((fallos + 1))
    fi
  done
}

# ambos COMMAND...: a shell command run in both folders.
ambos() { (cd "$trabajo/linux" && eval "$*") && (cd "$trabajo/windows" && eval "$*"); }

caso ejemplo 0 ejemplo demo
iguales ejemplo demo/Almacen.dat demo/Pedidos.dat demo/Clientes.dat
caso exportar 0 exportar demo/Almacen.dat almacen.csv
caso exportar-excel 0 exportar --excel demo/Clientes.dat clientes.csv
caso exportar-salida 0 exportar --separador ';' demo/Pedidos.dat
caso exportar-nombre-utf8 0 exportar demo/Almacen.dat 'ñandú.csv'
iguales exportar almacen.csv clientes.csv 'ñandú.csv'

ambos 'cp demo/Almacen.dat antes.dat && sed "2s/,60,/,61,/" almacen.csv >cambiado.csv'
caso importar 0 importar cambiado.csv demo/Almacen.dat --windows importar cambiado.csv 'demo\Almacen.dat'
iguales importar demo/Almacen.dat demo/Almacen.bak
if cmp -s "$trabajo/windows/demo/Almacen.dat" "$trabajo/windows/antes.dat" ||
   ! cmp -s "$trabajo/windows/demo/Almacen.bak" "$trabajo/windows/antes.dat"; then
  echo "FALLO importar: the stock is not the new one, or the backup not the old"
  fallos=$((fallos + 1))
fi
ambos 'cp demo/Almacen.dat importado.dat && sed "3s/,120,/,doce,/" almacen.csv >malo.csv'
caso importar-malo 1 importar malo.csv demo/Almacen.dat
iguales importar-malo demo/Almacen.dat
cmp -s "$trabajo/windows/demo/Almacen.dat" "$trabajo/windows/importado.dat" ||
  { echo "FALLO importar-malo: the stock changed"; fallos=$((fallos + 1)); }
caso importar-sin-fichero 2 importar falta.csv demo/Almacen.dat

caso diferencias 1 diferencias demo/Almacen.bak demo/Almacen.dat
caso diferencias-csv 1 diferencias --csv demo/Almacen.bak demo/Almacen.dat
caso historial 0 historial demo
caso deshacer 0 deshacer demo
iguales deshacer demo/Almacen.dat
cmp -s "$trabajo/windows/demo/Almacen.dat" "$trabajo/windows/antes.dat" ||
  { echo "FALLO deshacer: the stock is not the one from before the import"; fallos=$((fallos + 1)); }
caso historial-tras-deshacer 0 historial demo
caso comprobar 0 comprobar demo
caso comprobar-sin-carpeta 2 comprobar no-hay

# A kill of an import at several points leaves the stock old or new, never
# anything else; the next import sweeps the temporaries a killed one left
# (a second name of the backup's pattern is the program's load to settle).
w="$trabajo/windows"
cp "$w/demo/Almacen.dat" "$w/viejo.dat"
sed "2s/,60,/,62,/" "$w/almacen.csv" >"$w/otro.csv"
for espera in 0.01 0.03 0.05 0.07 0.09 0.11 0.13 0.15 0.2 0.3; do
  (cd "$w" && exec wine "$exe" importar otro.csv demo/Almacen.dat </dev/null >/dev/null 2>&1) &
  hijo=$!
  sleep "$espera"
  kill -KILL "$hijo" 2>/dev/null
  wait "$hijo" 2>/dev/null
  if ! cmp -s "$w/demo/Almacen.dat" "$w/viejo.dat"; then
    (cd "$w" && wine "$exe" exportar demo/Almacen.dat tras.csv </dev/null >/dev/null 2>&1)
    cmp -s "$w/tras.csv" "$w/otro.csv" ||
      { echo "FALLO killed import after ${espera}s: the stock is neither old nor new"; fallos=$((fallos + 1)); }
    cp "$w/viejo.dat" "$w/demo/Almacen.dat"
  fi
done
(cd "$w" && wine "$exe" importar otro.csv demo/Almacen.dat </dev/null >/dev/null 2>&1) ||
  { echo "FALLO import after the kills"; fallos=$((fallos + 1)); }
if ls -a "$w/demo" | grep -q '^\.Almacen\.dat\.nuevo-'; then
  echo "FALLO the kills' temporaries were not swept:"; ls -a "$w/demo"; fallos=$((fallos + 1))
fi

# These write dates and the machine's own paths: they are only run.
for w in "informe -o informe.html demo" "cartas" "ejemplo otra"; do
  (cd "$trabajo/windows" && wine "$exe" $w </dev/null >/dev/null 2>errores) ||
    { echo "FALLO $w: exit $?"; cat "$trabajo/windows/errores"; fallos=$((fallos + 1)); }
done
[ -s "$trabajo/windows/informe.html" ] || { echo "FALLO informe: no report"; fallos=$((fallos + 1)); }

echo "$fallos failures"
[ "$fallos" -eq 0 ]
