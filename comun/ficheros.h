// The names of the run's files, all in the current directory.
#pragma once

inline constexpr const char* kFicheroAlmacen = "Almacen.dat";
inline constexpr const char* kFicheroPedidos = "Pedidos.dat";
inline constexpr const char* kFicheroClientes = "Clientes.dat";
inline constexpr const char* kFicheroAprovisionamiento = "Aprovisi.dat";
// The stock a run started from, kept beside the stock file.
inline constexpr const char* kFicheroCopia = "Almacen.bak";

// Every file of a run, for the printer's check that it is none of them.
inline constexpr const char* kFicherosDeLaEjecucion[] = {
    kFicheroAlmacen, kFicheroPedidos, kFicheroClientes, kFicheroAprovisionamiento, kFicheroCopia};
