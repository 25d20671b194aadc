#!/bin/bash
# The Windows build: both programs' portable parts built with mingw-w64 and
# tested under Wine. Makes SQLite's amalgamation from Debian's own sqlite3
# source package (the version the Linux build links; fetched once and kept
# under the build folder), builds with cmake/mingw-w64.cmake, starts a Wine
# server of its own, runs ctest under Wine, packs the zip and the installer
# (NSIS) and tries both under Wine, and stops the server whatever happens.
#
#   herramientas/windows.sh [build folder] [Linux build folder]
#
# The build folder is build-windows by default. With a Linux test build
# named, almacen-datos.exe is checked against its almacen-datos on a table
# of file cases, and its consola_windows_test runs the Windows console
# program and almacen.exe (against its almacen) under Wine in the
# pseudo-terminal that libvterm reads.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD
dir=$(realpath -m "${1:-build-windows}")
linux=${2:+$(realpath -m "$2")}
mkdir -p "$dir"
trabajos=${ALMACEN_TRABAJOS:-$(nproc)}

# ---- SQLite from Debian's source package -------------------------------------
version=$(dpkg-query -W -f='${source:Version}' libsqlite3-dev)
sqlite="$dir/sqlite-$version"
if [ ! -s "$sqlite/sqlite3.c" ]; then
  fuentes="$dir/fuentes-sqlite"
  rm -rf "$fuentes" && mkdir -p "$fuentes"
  if ! (cd "$fuentes" && apt-get source -qq --download-only "sqlite3=$version") 2>/dev/null; then
    # No source lines yet: the same archives as the binary packages.
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo tee /etc/apt/sources.list.d/almacen-fuentes.sources >/dev/null <<'FIN'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
FIN
    $sudo apt-get update -qq
    (cd "$fuentes" && apt-get source -qq --download-only "sqlite3=$version")
  fi
  # Unpacked with Debian's patches applied; the amalgamation is made by the
  # source tree's own build (tclsh), for the host.
  dpkg-source -x "$fuentes"/sqlite3_*.dsc "$fuentes/arbol" >/dev/null
  mkdir -p "$fuentes/construccion"
  (cd "$fuentes/construccion" && ../arbol/configure --disable-tcl >/dev/null &&
     make -j"$trabajos" sqlite3.c >/dev/null)
  mkdir -p "$sqlite"
  cp "$fuentes/construccion/sqlite3.c" "$fuentes/construccion/sqlite3.h" "$sqlite/"
  rm -rf "$fuentes"
fi

# ---- Build -------------------------------------------------------------------
cmake -S windows -B "$dir/arbol" --toolchain "$raiz/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DALMACEN_WERROR=ON -DALMACEN_SQLITE_FUENTES="$sqlite" \
  -DALMACEN_SQLITE_VERSION_LINUX="$(pkg-config --modversion sqlite3)" \
  -DALMACEN_LINUX_PRUEBAS="$linux" >/dev/null
cmake --build "$dir/arbol" -j"$trabajos"

# ---- Tests under Wine --------------------------------------------------------
# A prefix of its own, UTF-8, no debug chatter. The server and its services
# start before ctest, their standard streams on /dev/null: started by a
# test they would hold ctest's pipes and every test would wait for them.
export WINEPREFIX="$dir/wine" WINEARCH=win64 WINEDEBUG=-all LANG=C.UTF-8
unset DISPLAY
mkdir -p "$WINEPREFIX"
parar() { wineserver -k 2>/dev/null || true; }
trap parar EXIT
# (A server already running for this prefix is used as it is.)
wineserver -p </dev/null >/dev/null 2>&1 || true
wine wineboot </dev/null >/dev/null 2>&1 || true
# wineboot ends with an error without the 32-bit Wine (its syswow64
# part), which the 64-bit programs do not need: what counts is that the
# server is up and runs a program.
estado=0
wine cmd /c exit 7 </dev/null >/dev/null 2>&1 || estado=$?
if [ "$estado" -ne 7 ]; then
  echo "windows.sh: the Wine server does not run programs (cmd gave $estado)" >&2
  exit 1
fi
ctest --test-dir "$dir/arbol" --output-on-failure -j"$trabajos" --timeout 120
if [ -n "$linux" ]; then
  ALMACEN_MUESTRA_CONSOLA="$dir/arbol/muestra_consola.exe" ALMACEN_EXE="$dir/arbol/almacen.exe" \
    "$linux/consola_windows_test" --gtest_brief=1
fi

# ---- The zip for the office --------------------------------------------------
# Both programs, the Spanish notes (UTF-8 with a byte order mark and CR LF,
# for Notepad) and the sample data in CSV, made once every test above has
# passed; then unpacked and its almacen-datos.exe run under Wine.
zip="$dir/almacen-windows.zip"
paquete="$dir/paquete/almacen"
rm -rf "$dir/paquete" "$zip"
mkdir -p "$paquete/ejemplo"
cp "$dir/arbol/almacen.exe" "$dir/arbol/almacen-datos.exe" "$paquete/"
{ printf '\xef\xbb\xbf'; sed 's/$/\r/' windows/LEEME.txt; } >"$paquete/LEEME.txt"
cp ejemplo/*.csv "$paquete/ejemplo/"
(cd "$dir/paquete" && cmake -E tar cf "$zip" --format=zip almacen)
prueba="$dir/paquete/prueba"
mkdir -p "$prueba" && (cd "$prueba" && cmake -E tar xf "$zip")
wine "$prueba/almacen/almacen-datos.exe" ejemplo "$prueba/datos" </dev/null >/dev/null 2>&1
for f in Almacen.dat Pedidos.dat Clientes.dat; do
  [ -s "$prueba/datos/$f" ] || { echo "windows.sh: the zip's almacen-datos.exe made no $f" >&2; exit 1; }
done
rm -rf "$prueba"
echo "windows.sh: $zip"

# ---- The installer -----------------------------------------------------------
# The zip's files in an NSIS installer of the version the top CMakeLists.txt
# names; then installed silently under Wine, its almacen-datos.exe run, and
# uninstalled: every file, the shortcuts and the uninstall key must go.
instalador="$dir/almacen-instalador.exe"
version_almacen=$(sed -n 's/^project(almacen VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
rm -f "$instalador"
makensis -V2 -WX -DVERSION="$version_almacen" -DORIGEN="$paquete" -DSALIDA="$instalador" \
  windows/instalador.nsi
fallo() { echo "windows.sh: the installer: $*" >&2; exit 1; }
clave='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Almacen'
destino="$WINEPREFIX/drive_c/Almacen"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Almacen"
instalados=(almacen.exe almacen-datos.exe LEEME.txt ejemplo/Almacen.csv ejemplo/Pedidos.csv
            ejemplo/Clientes.csv)
rm -rf "$destino" "$menu"
# (No menu entries for the Linux desktop from the shortcuts.)
export WINEDLLOVERRIDES=winemenubuilder.exe=d
wine "$instalador" /S /D=C:\\Almacen </dev/null >/dev/null 2>&1 || fallo "the silent install ended with $?"
for f in "${instalados[@]}"; do
  cmp -s "$paquete/$f" "$destino/$f" || fallo "C:\\Almacen\\${f//\//\\} is not the zip's"
done
[ -s "$destino/desinstalar.exe" ] || fallo "no C:\\Almacen\\desinstalar.exe"
[ -s "$menu/Almacén.lnk" ] || fallo "no shortcut in the Start menu"
wine reg query "$clave" </dev/null >/dev/null 2>&1 || fallo "no uninstall key $clave"
prueba="$dir/paquete/instalado"
rm -rf "$prueba"
wine 'C:\Almacen\almacen-datos.exe' ejemplo "$prueba" </dev/null >/dev/null 2>&1 ||
  fallo "the installed almacen-datos.exe ejemplo ended with $?"
for f in Almacen.dat Pedidos.dat Clientes.dat; do
  [ -s "$prueba/$f" ] || fallo "the installed almacen-datos.exe made no $f"
done
rm -rf "$prueba"
# Run in place (_?=) so that it ends when the uninstall has: it cannot
# remove itself then, and is removed here.
wine 'C:\Almacen\desinstalar.exe' /S '_?=C:\Almacen' </dev/null >/dev/null 2>&1 ||
  fallo "the silent uninstall ended with $?"
quedan=$(cd "$destino" && find . -mindepth 1 ! -name desinstalar.exe)
[ -z "$quedan" ] || fallo "the uninstall left in C:\\Almacen: $quedan"
rm -f "$destino/desinstalar.exe" && rmdir "$destino"
[ ! -e "$menu" ] || fallo "the uninstall left the Start menu's folder"
estado=0
wine reg query "$clave" </dev/null >/dev/null 2>&1 || estado=$?
[ "$estado" -eq 1 ] || fallo "the uninstall key is still there (reg query gave $estado)"
unset WINEDLLOVERRIDES
echo "windows.sh: $instalador"
