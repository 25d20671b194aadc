#!/bin/sh
# Makes Almacen.dat, Pedidos.dat and Clientes.dat in DIR from the sample
# CSV files of the repository, with the built almacen-datos, and checks
# them. The command is $ALMACEN_DATOS when set, else build/almacen-datos
# of the repository, else almacen-datos on the PATH.
set -eu

if [ $# -ne 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
destino=$1
raiz=$(cd "$(dirname "$0")/.." && pwd)
ejemplo=$raiz/ejemplo

datos=${ALMACEN_DATOS:-}
if [ -z "$datos" ]; then
  if [ -x "$raiz/build/almacen-datos" ]; then
    datos=$raiz/build/almacen-datos
  elif command -v almacen-datos >/dev/null 2>&1; then
    datos=almacen-datos
  else
    echo "$0: almacen-datos not found: build it first, or set ALMACEN_DATOS" >&2
    exit 2
  fi
fi

mkdir -p "$destino"
"$datos" importar "$ejemplo/Almacen.csv" "$destino/Almacen.dat"
"$datos" importar "$ejemplo/Pedidos.csv" "$destino/Pedidos.dat"
"$datos" importar "$ejemplo/Clientes.csv" "$destino/Clientes.dat"
"$datos" comprobar "$destino"
