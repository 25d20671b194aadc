// The order run: the destination of rejection letters, "Pedidos.dat", the
// acceptance rule, the note and the letter. The client lookup is
// pedidos/clientes.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "almacen/producto.h"
#include "comun/ficheros.h"
#include "pedidos/clientes.h"
#include "pedidos/pedido.h"
#include "sistema/huella.h"
#include "sistema/registros.h"

// The destinations of rejection letters.
inline constexpr char kDestinoPantalla = '1';
inline constexpr char kDestinoImpresora = '2';

// Phase 3. Every order read goes into `PedidosLeidos` (started anew), the
// orders file's hash for the tag of the new stock file (phase 5).
void ProcesoDePedidos(TablaAlmacen& Almacen, FicheroDeRegistros& FicheroPedidos,
                      FicheroDeClientes& FicheroClientes, huella::Huella& PedidosLeidos);

// The stock an order would leave, computed exactly.
inline int NuevasExistenciasDe(const Producto& DatosProducto, const Pedido& DatosPedido) {
  return DatosProducto.Existencias.Valor() - DatosPedido.Cantidad.Valor();
}

// An order is accepted when the stock it leaves is at least the minimum
// and can be stored in the field.
inline bool Aceptable(const Producto& DatosProducto, int NuevasExistencias) {
  return NuevasExistencias >= DatosProducto.StockMinimo.Valor() && NuevasExistencias <= INT16_MAX;
}

// The accepted-order note: stores the new stock and shows the note.
void MostrarPedidoAceptado(TablaAlmacen& Almacen, Pedido DatosPedido,
                           FicheroDeClientes& FicheroClientes, std::int16_t NuevasExistencias);

// The note itself, on the cleared screen.
void NotaPedidoAceptado(const Cliente& DatosCliente, const Producto& DatosProducto,
                        const Pedido& DatosPedido);

// The letter of apology for a refused order, on the screen ('1') or the
// printer ('2').
void CartaRechazo(const TablaAlmacen& Almacen, Pedido DatosPedido,
                  FicheroDeClientes& FicheroClientes, char Destino);

// The letter itself, after the client lookup: on the screen, or on the
// printer with the console cursor left at column 65 of row 5, a failure's
// place naming the order in hand.
void CartaEnPantalla(const Cliente& DatosCliente, std::string_view NombreProducto);
void CartaEnImpresora(const Cliente& DatosCliente, std::string_view NombreProducto,
                      std::int16_t NumCliente, const PedidoEnCurso& EnCurso = {});
