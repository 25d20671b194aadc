#!/bin/bash
# The exported CSV through a real spreadsheet, as a Spanish office keeps
# it: LibreOffice Calc, headless, opens the CSV with the text columns typed
# as Text, saves it as .ods and .xlsx, and saves each back as CSV with ';'
# (UTF-8 from .ods, as LibreOffice does in that locale; Windows-1252 from
# .xlsx, as Excel does). Importing each gives record files byte-identical
# to the start. The data holds references a spreadsheet would otherwise
# turn into numbers or dates (007, 1-2) or run as formulas (=A1, +34, which
# the export marks with a '), accents, separators and quotes in texts, and
# control bytes (written as their glyphs, taken back with --exacto).
#
# Usage: hoja_calculo.sh ALMACEN-DATOS SCRATCH-DIRECTORY
# Exits 77 (skipped) when LibreOffice is not installed.
set -euo pipefail

datos=$1
dir=$2
if ! command -v soffice >/dev/null; then
  echo "skipped: soffice not found (Debian package libreoffice-calc-nogui)"
  exit 77
fi
rm -rf "$dir"
mkdir -p "$dir/home"
# Its own profile and home, so that it neither reads nor changes the user's
# and no other office instance is asked to do the work.
export HOME=$dir/home
perfil=file://$dir/perfil

convertir() {  # FILTER_IN (or "") TARGET OUTDIR FILE
  local entrada=()
  [ -n "$1" ] && entrada=(--infilter="$1")
  timeout 180 soffice -env:UserInstallation="$perfil" --headless --norestore \
    "${entrada[@]}" --convert-to "$2" --outdir "$3" "$4" >"$dir/soffice.log" 2>&1 || {
    cat "$dir/soffice.log"
    echo "FAIL: soffice could not convert $4 to $2"
    exit 1
  }
  [ -s "$3/$(basename "${4%.*}").${2%%:*}" ] || {
    cat "$dir/soffice.log"
    echo "FAIL: soffice wrote no $2 for $4"
    exit 1
  }
}

# Texts every code page can carry (• is byte 7 in the records), and texts
# only UTF-8 carries (frames, ♪ = CR, ◙ = LF).
cat >"$dir/Almacen.csv" <<'CSV'
Codigo,Nombre,RefProducto,Precio,StockMinimo,Existencias,ProveedorNombre,ProveedorDireccion1,ProveedorDireccion2,ProveedorDireccion3
1,Tornillos,007,12,10,50,"Ferretería ""El Clavo"", S.L.",Rúa Nova 3,A Coruña,15001
2,Añil•,1-2,-1,-32768,32767,Peña; Hijos,¿Dónde?,¡Aquí!,00042
3, blancos ,1/2,0,0,0,ÉRIKA Ç ü,3-4-5,0012,1e3
4,-Menos,@nota,7,1,1,'Comilla,+34 91,=1+1,
100,Ñandú,=A1,5,1,2,,,,
CSV
cat >"$dir/Clientes.csv" <<'CSV'
NumCliente,Nombre,RefCliente,Direccion1,Direccion2,Direccion3
1,Construcciones del Ebro,007,Gran Vía 12,Madrid,28013
2,José Muñoz,1-2,"Plaza Mayor, 1",Valladolid,+34
CSV
cat >"$dir/Glifos.csv" <<'CSV'
Codigo,Nombre,RefProducto,Precio,StockMinimo,Existencias,ProveedorNombre,ProveedorDireccion1,ProveedorDireccion2,ProveedorDireccion3
5,╔═╗♪◙☺,♥○,1,1,1,αßΣ?,⌂,½°,
CSV

# Column formats of LibreOffice's CSV filter: column/format pairs, 1
# standard, 2 text. Numbers stay standard; every text column is Text.
productos=1/1/2/2/3/2/4/1/5/1/6/1/7/2/8/2/9/2/10/2
clientes=1/1/2/2/3/2/4/2/5/2/6/2
fallos=0
probar() {  # NAME KIND COLUMNS SPREADSHEET CHARSET
  local nombre=$1 tipo=$2 columnas=$3 hoja=$4 juego=$5
  local trabajo=$dir/$nombre-$hoja
  mkdir -p "$trabajo"
  "$datos" importar --exacto --tipo "$tipo" "$dir/$nombre.csv" "$trabajo/inicio.dat"
  "$datos" exportar --tipo "$tipo" "$trabajo/inicio.dat" >"$trabajo/exportado.csv"
  convertir "CSV:44,34,76,1,$columnas" "$hoja" "$trabajo" "$trabajo/exportado.csv"
  mkdir -p "$trabajo/vuelta"
  convertir "" "csv:Text - txt - csv (StarCalc):59,34,$juego,1" "$trabajo/vuelta" \
    "$trabajo/exportado.$hoja"
  local vuelta=$trabajo/vuelta/exportado.csv
  if ! head -1 "$vuelta" | grep -q ';'; then
    echo "FAIL: $nombre via .$hoja: the spreadsheet's CSV is not ';'-separated"
    fallos=1
  fi
  if ! "$datos" importar --exacto --tipo "$tipo" "$vuelta" "$trabajo/final.dat" 2>"$trabajo/avisos.txt"; then
    cat "$trabajo/avisos.txt"
    echo "FAIL: $nombre via .$hoja: importar refused the spreadsheet's CSV"
    fallos=1
    return
  fi
  if [ "$juego" = 1 ] && ! grep -q 'read as Windows-1252' "$trabajo/avisos.txt"; then
    echo "FAIL: $nombre via .$hoja: the CSV was not read as Windows-1252"
    fallos=1
  fi
  if cmp "$trabajo/inicio.dat" "$trabajo/final.dat"; then
    echo "ok: $nombre via .$hoja and ';' CSV ($([ "$juego" = 1 ] && echo Windows-1252 || echo UTF-8))"
  else
    echo "FAIL: $nombre via .$hoja: the record files differ"
    diff <(cat "$trabajo/exportado.csv") <(iconv -f "$([ "$juego" = 1 ] && echo WINDOWS-1252 || echo UTF-8)" -t UTF-8 "$vuelta") || true
    fallos=1
  fi
}

probar Almacen productos "$productos" ods 76
probar Almacen productos "$productos" xlsx 1
probar Clientes clientes "$clientes" ods 76
probar Clientes clientes "$clientes" xlsx 1
probar Glifos productos "$productos" ods 76
exit "$fallos"
