#!/bin/sh
# Checks that each manual page names VERSION in its footer: in the .TH line
# of the source, and in the page as man shows it.
# Usage: comprobar-version.sh VERSION PAGE...
set -u
version=$1
shift
for pagina; do
  th=$(grep -m1 '^\.TH ' "$pagina")
  case "$th" in
    *"\"almacen $version\""*) ;;
    *) echo "$pagina: the .TH line does not name almacen $version: $th"; exit 1 ;;
  esac
done
if ! command -v man >/dev/null 2>&1; then
  echo "man is not installed (package man-db): the shown footer is not checked"
  exit 77
fi
for pagina; do
  pie=$(MANWIDTH=80 man -l -P cat "$pagina" 2>/dev/null | grep . | tail -n 1)
  case "$pie" in
    "almacen $version "*) ;;
    *) echo "$pagina: man shows the footer \"$pie\", not almacen $version"; exit 1 ;;
  esac
done
