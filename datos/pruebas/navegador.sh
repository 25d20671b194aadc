#!/bin/bash
# The report of the sample history in a real browser (Debian's chromium,
# driven by playwright-core from npm), printed to PDF on A4, as the README
# tells; and the README's command line for a PDF.
# Usage: navegador.sh ESCRIBIR-INFORME BUILD-LOCALE-DIRECTORY WORK-DIRECTORY
# Exit 77 (skipped) where no browser can be had, except on CI, where that
# fails. ALMACEN_REESCRIBIR_README=1 copies the screenshot to doc/informe.png.
set -euo pipefail
escribir=$1
catalogos=$2
trabajo=$3
fuente=$(cd "$(dirname "$0")/../.." && pwd)

falta() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 (CI must run this test)" >&2
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}
command -v chromium >/dev/null || falta "no chromium on the PATH (./probar.sh installs it)"
command -v node >/dev/null && command -v npm >/dev/null || falta "no node and npm"
command -v pdfinfo >/dev/null && command -v pdftotext >/dev/null || falta "no poppler-utils"

mkdir -p "$trabajo/npm"
if ! grep -qs '"version": "1.66.1"' "$trabajo/npm/node_modules/playwright-core/package.json"; then
  (cd "$trabajo/npm" && npm install --no-audit --no-fund --no-save --loglevel=error \
     playwright-core@1.66.1 >/dev/null) || falta "playwright-core cannot be installed from npm"
fi
# An ES module finds its packages beside itself.
cp "$fuente/datos/pruebas/navegador.mjs" "$trabajo/npm/"
rm -f "$trabajo"/*.pdf "$trabajo"/*.png

export LC_ALL=C.UTF-8 LANGUAGE=es ALMACEN_DATOS_LOCALEDIR=$catalogos
"$escribir" "$trabajo/informe.html"
"$escribir" "$trabajo/peligroso.html" --nombres-peligrosos
node "$trabajo/npm/navegador.mjs" "$trabajo/informe.html" "$trabajo/peligroso.html" \
  "$trabajo/informe.pdf" "$trabajo/informe.png"

fallos=0
falla() {
  echo "FAIL: $1" >&2
  fallos=1
}
# A4 pages, as many as the content needs and no blank one; the totals in
# the text, as the rows add up.
paginas() { pdfinfo "$1" | awk '/^Pages:/ { print $2 }'; }
a4() { pdfinfo "$1" | grep -Eq '^Page size: +59[45](\.[0-9]+)? x 84[12](\.[0-9]+)? pts \(A4\)'; }
n=$(paginas "$trabajo/informe.pdf")
[ "$n" -ge 2 ] && [ "$n" -le 4 ] || falla "the PDF has $n pages, not 2 to 4"
a4 "$trabajo/informe.pdf" || falla "the PDF is not A4: $(pdfinfo "$trabajo/informe.pdf" | grep 'Page size')"
for ((p = 1; p <= n; p++)); do
  [ -n "$(pdftotext -f $p -l $p "$trabajo/informe.pdf" - | tr -d '[:space:]')" ] ||
    falla "page $p of the PDF is blank"
done
texto=$(pdftotext -layout "$trabajo/informe.pdf" -)
declare -A rotulos=([ejecuciones]=Ejecuciones [tratados]="Pedidos tratados" [aceptados]=Aceptados
  [rechazados]=Rechazados [saltados]=Saltados [unidades]="Unidades salidas"
  [valor]="Valor de los pedidos aceptados" [cartas]="Cartas de aprovisionamiento escritas")
while read -r nombre valor; do
  grep -Eq "^ *${rotulos[$nombre]} +$valor\$" <<<"$texto" ||
    falla "the PDF's text lacks the line '${rotulos[$nombre]} $valor'"
done <"$trabajo/informe.html.totales"
grep -q "Totales del periodo" <<<"$texto" || falla "the PDF's text is not in Spanish"

# The README's way to a PDF, with the browser alone.
perfil=$(mktemp -d)
trap 'rm -rf "$perfil"' EXIT
sin_caja=()
[ "$(id -u)" -ne 0 ] || sin_caja=(--no-sandbox)
chromium --headless --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync "${sin_caja[@]}" --user-data-dir="$perfil" \
  --no-pdf-header-footer --print-to-pdf="$trabajo/orden.pdf" "$trabajo/informe.html" \
  >/dev/null 2>&1 || true
if [ -s "$trabajo/orden.pdf" ]; then
  a4 "$trabajo/orden.pdf" || falla "the README's PDF is not A4"
  [ "$(paginas "$trabajo/orden.pdf")" = "$n" ] ||
    falla "the README's PDF has $(paginas "$trabajo/orden.pdf") pages, the test's $n"
else
  falla "the README's command line wrote no PDF"
fi

if [ "${ALMACEN_REESCRIBIR_README:-}" = 1 ]; then
  cp "$trabajo/informe.png" "$fuente/doc/informe.png"
  echo "doc/informe.png rewritten"
fi
[ "$fallos" -eq 0 ] || exit 1
echo "the report prints on $n A4 pages"
