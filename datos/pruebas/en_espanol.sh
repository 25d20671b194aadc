#!/bin/bash
# almacen-datos speaks Spanish under a Spanish locale, English elsewhere,
# and finds its catalogue beside itself once installed; so do almacen's
# help and argument errors.
# Usage: en_espanol.sh ALMACEN-DATOS BUILD-LOCALE-DIRECTORY ALMACEN SAMPLE-DIRECTORY
set -euo pipefail
programa=$1
catalogos=$2
almacen=$3
ejemplo=$4
trabajo=$(mktemp -d)
trap 'rm -rf "$trabajo"' EXIT
mkdir "$trabajo/vacio"
unset LANG LANGUAGE LC_MESSAGES LC_ALL ALMACEN_DATOS_LOCALEDIR
export LPT1=/dev/null

espanol="Almacen.dat: no existe: almacen se para con el código 002"
ingles="Almacen.dat: missing: the run ends with code 002"

comprobar() {  # comprobar EXPECTED-TEXT ENVIRONMENT... -- PROGRAM
  local esperado=$1
  shift
  local salida estado=0
  salida=$(env "$@" comprobar "$trabajo/vacio") || estado=$?
  if [ "$estado" -ne 1 ] || ! grep -qF "$esperado" <<<"$salida"; then
    echo "with $*: exit $estado, expected 1 and a line with '$esperado':" >&2
    echo "$salida" >&2
    exit 1
  fi
}

# C.UTF-8 exists everywhere; LANGUAGE picks the catalogue.
comprobar "$espanol" LC_ALL=C.UTF-8 LANGUAGE=es ALMACEN_DATOS_LOCALEDIR="$catalogos" "$programa"
comprobar "$ingles" LC_ALL=C.UTF-8 ALMACEN_DATOS_LOCALEDIR="$catalogos" "$programa"
comprobar "$ingles" LC_ALL=C LANGUAGE=es ALMACEN_DATOS_LOCALEDIR="$catalogos" "$programa"
if locale -a 2>/dev/null | grep -qix 'es_ES.utf-\?8'; then
  comprobar "$espanol" LANG=es_ES.UTF-8 ALMACEN_DATOS_LOCALEDIR="$catalogos" "$programa"
else
  echo "es_ES.UTF-8 is not generated here: checked with C.UTF-8 and LANGUAGE=es only"
fi

# importar's report, counted, and its rows.
printf 'CodProducto,NumCliente,Cantidad\n1,2,3\n' >"$trabajo/p.csv"
printf 'CodProducto,NumCliente,Cantidad\n1,2,x\n' >"$trabajo/malo.csv"
informe=$(env LC_ALL=C.UTF-8 LANGUAGE=es ALMACEN_DATOS_LOCALEDIR="$catalogos" \
  "$programa" importar "$trabajo/p.csv" "$trabajo/Pedidos.dat" 2>&1)
rechazo=$(env LC_ALL=C.UTF-8 LANGUAGE=es ALMACEN_DATOS_LOCALEDIR="$catalogos" \
  "$programa" importar "$trabajo/malo.csv" "$trabajo/Pedidos.dat" 2>&1) || true
if [ "$informe" != "$trabajo/Pedidos.dat: 1 pedido escrito" ] ||
   ! grep -qF "malo.csv, fila 2, Cantidad: «x» no es un número entero" <<<"$rechazo" ||
   ! grep -qxF "$trabajo/Pedidos.dat no se ha cambiado" <<<"$rechazo"; then
  echo "importar in Spanish:" >&2
  echo "$informe" >&2
  echo "$rechazo" >&2
  exit 1
fi

# Installed: <prefix>/bin/almacen-datos reads <prefix>/share/locale.
prefijo=$trabajo/prefijo
mkdir -p "$prefijo/bin" "$prefijo/share/locale/es/LC_MESSAGES"
cp "$programa" "$prefijo/bin/almacen-datos"
cp "$catalogos/es/LC_MESSAGES/almacen-datos.mo" "$prefijo/share/locale/es/LC_MESSAGES/"
comprobar "$espanol" LC_ALL=C.UTF-8 LANGUAGE=es "$prefijo/bin/almacen-datos"

# A message that was once left out of the catalogue: a file in use.
cp "$ejemplo/Almacen.csv" "$trabajo/"
: > "$trabajo/Almacen.dat"
salida=$(cd "$trabajo" && flock Almacen.dat env LC_ALL=C.UTF-8 LANGUAGE=es \
           ALMACEN_DATOS_LOCALEDIR="$catalogos" "$programa" importar Almacen.csv Almacen.dat 2>&1) &&
  { echo "importar went through a lock held" >&2; exit 1; }
grep -qF "Almacen.dat: en uso por una ejecución de almacen; no se ha escrito nada" <<<"$salida" ||
  { echo "importar of a file in use, in Spanish: $salida" >&2; exit 1; }

# almacen: the help and an argument error in Spanish, through the same
# catalogue; the version stays one line ending in the version.
ayuda=$(env LC_ALL=C.UTF-8 LANGUAGE=es ALMACEN_DATOS_LOCALEDIR="$catalogos" LPT1='|lp' \
          "$almacen" --help)
grep -q "^Uso: almacen \[--help | --version\]$" <<<"$ayuda" &&
  grep -qF "La impresora ahora: |lp (LPT1)." <<<"$ayuda" ||
  { echo "almacen --help in Spanish:" >&2; echo "$ayuda" >&2; exit 1; }
ayuda=$(env LC_ALL=C.UTF-8 ALMACEN_DATOS_LOCALEDIR="$catalogos" "$almacen" --help)
grep -q "^Usage: almacen" <<<"$ayuda" || { echo "almacen --help in English: $ayuda" >&2; exit 1; }
error=$(env LC_ALL=C.UTF-8 LANGUAGE=es ALMACEN_DATOS_LOCALEDIR="$catalogos" "$almacen" -x 2>&1) &&
  { echo "almacen -x went through" >&2; exit 1; }
[ "$error" = "almacen: argumento inesperado '-x'; uso: almacen [--help | --version]" ] ||
  { echo "almacen -x in Spanish: $error" >&2; exit 1; }
version=$(env LC_ALL=C.UTF-8 LANGUAGE=es ALMACEN_DATOS_LOCALEDIR="$catalogos" "$almacen" --version)
[[ "$version" =~ ^almacen\ [0-9.]+$ ]] || { echo "almacen --version: $version" >&2; exit 1; }
echo "almacen-datos and almacen's help speak Spanish"
