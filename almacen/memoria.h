// The run's part in the history beside the stock: opened at the load once
// the lock is held (after the first screen is drawn), the warning when the
// same orders were already applied, and the change recorded around the
// write-back: pending before the stock file's rename, applied after it.
#pragma once

#include <cstdint>
#include <string>

#include "almacen/producto.h"

// At the load, under the lock, with the table loaded and the SHA-256 and
// size of the stock file as it was read: settles what an earlier run left pending, records a change made
// outside, and shows the warning when Pedidos.dat was already applied. A
// history that cannot be used ends the run here.
void HistoriaEnLaCarga(const TablaAlmacen& Almacen, const std::string& sha_stock,
                       std::int64_t tamano_stock);
// Before the new stock takes the old one's place: the old stock and the
// orders file kept, the change committed as pending. A failure ends the run
// with nothing changed.
void HistoriaAntesDelCambio(const TablaAlmacen& Almacen, const std::string& sha_pedidos,
                            std::int64_t tamano_pedidos, const std::string& sha_nuevo,
                            std::int64_t tamano_nuevo);
// Once the new stock is in place: the change marked applied.
void HistoriaTrasElCambio(const std::string& sha_nuevo);
