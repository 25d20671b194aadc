#!/bin/bash
# Builds the Debian package, installs it into a scratch root, uses the
# installed programs on the installed sample data, removes it and checks
# that nothing of it is left. Also lints the manual pages.
set -euo pipefail
fuente=$(cd "$(dirname "$0")/.." && pwd)
construccion=${1:-$fuente/build-paquete}

for pagina in "$fuente"/man/*.1; do
  avisos=$(groff -ww -z -man "$pagina" 2>&1)
  if [ -n "$avisos" ]; then
    echo "manual page $pagina: $avisos" >&2
    exit 1
  fi
done

cmake -S "$fuente" -B "$construccion" -DCMAKE_BUILD_TYPE=Release \
  -DALMACEN_TESTS=OFF -DALMACEN_SANITIZE=OFF >/dev/null
cmake --build "$construccion" -j"$(nproc)" >/dev/null
(cd "$construccion" && rm -f almacen_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$construccion"/almacen_*_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Maintainer Section Depends

raiz=$(mktemp -d)
trap 'rm -rf "$raiz"' EXIT
mkdir -p "$raiz/var/lib/dpkg/info" "$raiz/var/lib/dpkg/updates"
touch "$raiz/var/lib/dpkg/status"
# The scratch root has no libc of its own: its dependencies are the host's.
dpkg --root="$raiz" --log=/dev/null --force-depends -i "$deb" >/dev/null 2>&1

bin="$raiz/usr/bin"
"$bin/almacen" --version
"$bin/almacen-datos" --help >/dev/null
test -f "$raiz/usr/share/man/man1/almacen.1"
test -f "$raiz/usr/share/man/man1/almacen-datos.1"

# A scripted run on the installed sample data.
trabajo="$raiz/trabajo"
mkdir "$trabajo"
for f in Almacen Pedidos Clientes; do
  "$bin/almacen-datos" importar "$raiz/usr/share/almacen/ejemplo/$f.csv" "$trabajo/$f.dat"
done
touch "$trabajo/impresora.txt"
antes=$(cksum < "$trabajo/Almacen.dat")
set +o pipefail
(cd "$trabajo" && { printf '\n\n2'; yes ''; } 2>/dev/null |
   LPT1="$trabajo/impresora.txt" "$bin/almacen" > informe.txt; exit "${PIPESTATUS[1]}") &&
  estado=0 || estado=$?
set -o pipefail
if [ "$estado" -ne 0 ]; then
  echo "the installed program ended with $estado: $(cat "$trabajo/informe.txt")" >&2
  exit 1
fi
test ! -s "$trabajo/informe.txt"
test -s "$trabajo/Aprovisi.dat"
test -s "$trabajo/impresora.txt"
[ "$(cksum < "$trabajo/Almacen.dat")" != "$antes" ]
rm -rf "$trabajo"

dpkg --root="$raiz" --log=/dev/null -r almacen >/dev/null
restos=$(find "$raiz" -path "$raiz/var/lib/dpkg" -prune -o ! -type d -print)
if [ -n "$restos" ]; then
  echo "left behind after removal: $restos" >&2
  exit 1
fi
echo "package installs, runs and removes cleanly"
