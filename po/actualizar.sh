#!/bin/bash
# Extracts the messages marked Tr("...") in the sources of almacen-datos
# and of almacen (its help and argument errors) into almacen-datos.pot and merges them into every translation (es.po):
# new messages come in untranslated, changed ones marked fuzzy. Then
# translate what msgattrib lists:
#   po/actualizar.sh && msgattrib --untranslated --only-fuzzy ... po/es.po
set -euo pipefail
po=$(cd "$(dirname "$0")" && pwd)
fuente=$(dirname "$po")

extraer() {  # extraer DESTINATION.pot
  (cd "$fuente" &&
     xgettext --language=C++ --from-code=UTF-8 --keyword=Tr --keyword=TrN:1,2 --no-wrap \
       --add-comments=TRANSLATORS: --sort-by-file \
       --package-name=almacen --msgid-bugs-address=almacen@example.org \
       --output="$1" $(ls datos/*.cpp datos/*.h programa/*.cpp reglas/*.cpp reglas/*.h sistema/*.cpp sistema/*.h |
                         grep -v '_test\.cpp$'))
}

if [ "${1:-}" = --comprobar ]; then
  # Fails when a marked message has no Spanish translation (or only a
  # fuzzy one), or when the translation does not compile.
  temporal=$(mktemp -d)
  trap 'rm -rf "$temporal"' EXIT
  extraer "$temporal/almacen-datos.pot"
  for traduccion in "$po"/*.po; do
    msgfmt --check --output-file=/dev/null "$traduccion"
    if ! msgcmp "$traduccion" "$temporal/almacen-datos.pot"; then
      echo "$traduccion: the messages above lack a translation; run" \
           "po/actualizar.sh and translate them" >&2
      exit 1
    fi
    # A translation keeps every {1}, {2}, ... of its message.
    msgcat --no-wrap "$traduccion" | awk -v fichero="$traduccion" '
      function marcas(t,   r, m) {
        r = ""
        while (match(t, /\{[0-9]+\}/)) {
          m = substr(t, RSTART, RLENGTH)
          if (index(r, m) == 0) r = r m
          t = substr(t, RSTART + RLENGTH)
        }
        return r
      }
      function ordenar(t,   n, a, i, j, x, r) {
        n = split(t, a, "}")
        for (i = 1; i < n; i++)
          for (j = i + 1; j < n; j++)
            if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x }
        r = ""
        for (i = 1; i < n; i++) r = r a[i] "}"
        return r
      }
      /^msgid "/ { id = substr($0, 8) }
      /^msgid_plural "/ { id = substr($0, 15) }
      /^msgstr(\[[0-9]+\])? "/ {
        str = substr($0, index($0, "\"") + 1)
        if (str != "\"" && ordenar(marcas(id)) != ordenar(marcas(str))) {
          print fichero ": the translation of " id " lacks or adds a {N}" > "/dev/stderr"
          malo = 1
        }
      }
      END { exit malo }'
  done
  # Every text of almacen-datos and of almacen's main that reads as words
  # is marked: a constant left unmarked stays English under a Spanish
  # locale. (The host layer's texts are the failure report's, which keeps
  # its words.)
  (cd "$fuente" &&
     xgettext --extract-all --language=C++ --from-code=UTF-8 --no-wrap --omit-header \
       --output="$temporal/todos.pot" datos/*.cpp datos/*.h programa/main.cpp 2>/dev/null) ||
    { echo "xgettext could not read the sources" >&2; exit 1; }
  # A text of three words or more, not markup (HTML, a format), outside
  # the catalogue; compared in ASCII, as the two extractions may differ in
  # the other characters.
  sin_marcar=$(LC_ALL=C awk '
      FNR == 1 { fichero++ }
      /^msgid(_plural)? "/ {
        id = substr($0, index($0, "\""))
        gsub(/[\200-\377]/, "", id)
        if (fichero == 1) marcado[id] = 1
        else if (!(id in marcado) && id !~ /[<=%]/ && id ~ /[A-Za-z][a-z]+ [a-z]+ [a-z][a-z]+/)
          print id
      }' "$temporal/almacen-datos.pot" "$temporal/todos.pot")
  if [ -n "$sin_marcar" ]; then
    echo "texts the user reads that are not marked Tr(\"...\"):" >&2
    echo "$sin_marcar" >&2
    exit 1
  fi
  echo "every marked message is translated, and every message is marked"
  exit 0
fi

extraer "$po/almacen-datos.pot"
for traduccion in "$po"/*.po; do
  msgmerge --quiet --update --backup=none --no-wrap "$traduccion" "$po/almacen-datos.pot"
done
for traduccion in "$po"/*.po; do
  faltan=$(msgattrib --untranslated "$traduccion" | grep -c '^msgid' || true)
  dudosos=$(msgattrib --only-fuzzy "$traduccion" | grep -c '^msgid' || true)
  echo "$traduccion: $faltan untranslated, $dudosos fuzzy (header included)"
done
