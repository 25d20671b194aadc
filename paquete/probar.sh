#!/bin/bash
# Builds the Debian package, installs it into a scratch root, uses the
# installed programs on the installed sample data, purges it and checks
# that nothing of it is left. Also lints the manual pages, and the package
# with lintian, which must report no error and no warning but the one
# every first upload gets (initial-upload-closes-no-bugs).
set -euo pipefail
fuente=$(cd "$(dirname "$0")/.." && pwd)
construccion=${1:-$fuente/build-paquete}

for pagina in "$fuente"/man/*.1 "$fuente"/man/es/*.1; do
  avisos=$(groff -ww -z -K utf8 -man "$pagina" 2>&1)
  if [ -n "$avisos" ]; then
    echo "manual page $pagina: $avisos" >&2
    exit 1
  fi
done

# Built as on a machine without GoogleTest: the tests are left out, and
# everything the package holds still builds.
cmake -S "$fuente" -B "$construccion" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DALMACEN_SANITIZE=OFF >/dev/null
cmake --build "$construccion" -j"$(nproc)" >/dev/null
(cd "$construccion" && rm -f almacen_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$construccion"/almacen_*_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Maintainer Section Depends
# The history is kept in SQLite: the package depends on its library.
dpkg-deb -f "$deb" Depends | grep -q libsqlite3 || { echo "the package does not depend on libsqlite3" >&2; exit 1; }

# lintian: any error, or a warning other than that of a first upload,
# fails the package; everything it says is shown.
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed (probar.sh installs it)" >&2
  exit 1
fi
informe=$(lintian --tag-display-limit 0 "$deb" 2>&1) || true
[ -z "$informe" ] || echo "$informe"
if grep -q '^E: ' <<<"$informe" ||
   grep '^W: ' <<<"$informe" | grep -qv ' initial-upload-closes-no-bugs '; then
  echo "lintian reports errors or warnings on $(basename "$deb")" >&2
  exit 1
fi
contenido=$(dpkg-deb -c "$deb")
for fichero in usr/share/doc/almacen/changelog.Debian.gz usr/share/doc/almacen/copyright \
               usr/share/doc/almacen/README.md etc/almacen/impresora \
               usr/share/almacen/ejemplo/Almacen.csv usr/share/almacen/ejemplo/Pedidos.csv \
               usr/share/almacen/ejemplo/Clientes.csv \
               usr/share/locale/es/LC_MESSAGES/almacen-datos.mo; do
  grep -q " \./$fichero\$" <<<"$contenido" || { echo "the package lacks $fichero" >&2; exit 1; }
done
# The licence is named by the copyright file, not shipped again.
if grep -q "LICENSE" <<<"$contenido"; then
  echo "the package holds a licence file of its own" >&2
  exit 1
fi
# The system's printer settings are the office's: a conffile, which an
# upgrade leaves as the office set it.
conffiles=$(dpkg-deb -I "$deb" conffiles)
[ "$conffiles" = /etc/almacen/impresora ] ||
  { echo "the conffiles are not /etc/almacen/impresora: $conffiles" >&2; exit 1; }
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/almacen/copyright | {
  read -r formato
  [ "$formato" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] &&
    grep -q "^License: Apache-2.0$" && true
} || { echo "the copyright file does not name the Apache licence 2.0" >&2; exit 1; }

raiz=$(mktemp -d)
trap 'rm -rf "$raiz"' EXIT
mkdir -p "$raiz/var/lib/dpkg/info" "$raiz/var/lib/dpkg/updates"
touch "$raiz/var/lib/dpkg/status"
# The scratch root has no libc of its own: its dependencies are the host's.
dpkg --root="$raiz" --log=/dev/null --force-depends -i "$deb" >/dev/null 2>&1

bin="$raiz/usr/bin"
"$bin/almacen" --version
"$bin/almacen-datos" --help >/dev/null
version=$("$bin/almacen" --version | awk '{print $NF}')
# The example settings file names no printer (the default devices stay)
# and shows the office-printer recipe, commented out.
ajustes="$raiz/etc/almacen/impresora"
if grep -v '^[[:space:]]*#' "$ajustes" | grep -q '[^[:space:]]'; then
  echo "the example $ajustes has a printer line" >&2
  exit 1
fi
grep -qF '#|iconv -f CP437 -t UTF-8 | lp ' "$ajustes" ||
  { echo "the example $ajustes lacks the office-printer recipe" >&2; exit 1; }
# almacen --help in Spanish through the installed catalogue, with the
# printer it would use.
ayuda=$(env -u LPT1 -u XDG_CONFIG_HOME HOME="$raiz/vacio" LC_ALL=C.UTF-8 LANGUAGE=es \
          "$bin/almacen" --help)
grep -q "^Uso: almacen" <<<"$ayuda" && grep -q "^La impresora ahora: " <<<"$ayuda" ||
  { echo "the installed almacen --help is not in Spanish: $ayuda" >&2; exit 1; }
for pagina in almacen almacen-datos; do
  for directorio in man1 es/man1; do
    comprimida="$raiz/usr/share/man/$directorio/$pagina.1.gz"
    cabecera=$(zcat "$comprimida" | grep '^\.TH ')
    # The version is in the footer, as configured.
    grep -qF "\"almacen $version\"" <<<"$cabecera" ||
      { echo "$comprimida: no version $version in: $cabecera" >&2; exit 1; }
  done
done
# man -L es finds the Spanish page; the English one stays the default.
espanola=$(MANPATH="$raiz/usr/share/man" man -L es -P cat almacen 2>/dev/null)
inglesa=$(MANPATH="$raiz/usr/share/man" LANGUAGE= LC_ALL=C.UTF-8 man -P cat almacen 2>/dev/null)
grep -q "DESCRIPCIÓN" <<<"$espanola" || { echo "man -L es almacen: no Spanish page" >&2; exit 1; }
grep -q "DESCRIPTION" <<<"$inglesa" || { echo "man almacen: no English page" >&2; exit 1; }
# The installed almacen-datos finds its Spanish catalogue.
mkdir "$raiz/vacio"
mensajes=$(LC_ALL=C.UTF-8 LANGUAGE=es LPT1=/dev/null "$bin/almacen-datos" comprobar "$raiz/vacio") || true
grep -q "no existe: almacen se para con el código 002" <<<"$mensajes" ||
  { echo "the installed almacen-datos does not speak Spanish: $mensajes" >&2; exit 1; }
rmdir "$raiz/vacio"

# A scripted run on the sample data, in a folder made by the installed
# almacen-datos; the same as the installed CSV files imported.
trabajo="$raiz/trabajo"
"$bin/almacen-datos" ejemplo "$trabajo" 2>/dev/null
importados="$raiz/importados"
mkdir "$importados"
for f in Almacen Pedidos Clientes; do
  "$bin/almacen-datos" importar "$raiz/usr/share/almacen/ejemplo/$f.csv" "$importados/$f.dat"
  cmp "$importados/$f.dat" "$trabajo/$f.dat"
done
rm -rf "$importados"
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

dpkg --root="$raiz" --log=/dev/null --purge almacen >/dev/null
restos=$(find "$raiz" -path "$raiz/var/lib/dpkg" -prune -o ! -type d -print)
if [ -n "$restos" ]; then
  echo "left behind after removal: $restos" >&2
  exit 1
fi
echo "package installs, runs and removes cleanly"
