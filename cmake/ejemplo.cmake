# The sample data of ejemplo/, built into almacen-datos for
# `almacen-datos ejemplo` as string literals of its bytes: a header
# generado/ejemplo_csv.h in the calling folder's build tree, on the
# target's private include path. Configuring again follows the CSV files.
function(almacen_ejemplo_csv objetivo raiz)
  set(contenido "// Made by cmake/ejemplo.cmake from the CSV files of ejemplo/.\n#pragma once\n\n")
  foreach(nombre Almacen Pedidos Clientes)
    set(csv ${raiz}/ejemplo/${nombre}.csv)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${csv})
    file(READ ${csv} bytes HEX)
    string(REGEX REPLACE "(..)" "\\\\x\\1" bytes "${bytes}")
    string(APPEND contenido "inline constexpr char kEjemplo${nombre}[] = \"${bytes}\";\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generado/ejemplo_csv.h CONTENT "${contenido}")
  target_include_directories(${objetivo} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generado)
endfunction()
