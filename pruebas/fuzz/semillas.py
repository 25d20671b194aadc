#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/.

Each seed is a small, valid starting point that reaches one path of the
program; libFuzzer mutates from them. Run it again after changing a seed.
"""
import os
import struct

AQUI = os.path.dirname(os.path.abspath(__file__))
SEPARADOR = b"~~~~"


def cadena(texto, n):
    datos = texto.encode("cp437")[:n]
    return bytes([len(datos)]) + datos.ljust(n, b"\0")


def producto(codigo, nombre, precio, minimo, existencias, proveedor="Suministros Norte"):
    r = struct.pack("<b", codigo) + cadena(nombre, 11) + cadena("REF-%d" % codigo, 10)
    r += struct.pack("<hhh", precio, minimo, existencias)
    r += cadena(proveedor, 30) + cadena("Calle Mayor 3", 20)
    r += cadena("Bilbao", 20) + cadena("48001", 10)
    assert len(r) == 114
    return r


def cliente(nombre, ref):
    r = cadena(nombre, 30) + cadena(ref, 10) + cadena("Gran Vía 12", 20)
    r += cadena("Madrid", 20) + cadena("28013", 10)
    assert len(r) == 95
    return r


def pedido(codigo, cliente_num, cantidad):
    return struct.pack("<bhh", codigo, cliente_num, cantidad)


ALMACEN = (producto(3, "Tornillos", 12, 10, 50) + producto(1, "Tuercas", 5, 4, 10)
           + producto(101, "Apartado", 7, 0, 1) + producto(2, "Arandelas", 3, 20, 30)
           + producto(1, "Tuercas M8", 6, 4, 10) + producto(-7, "Negativo", 1, 0, 0)
           + producto(9, "Libre", -1, 0, 0))
CLIENTES = cliente("Ferretería López", "C-001") + cliente("Construcciones del Ebro, S.A.", "C-002")
# Accepted (leaves the minimum: a supply letter), refused, passed over,
# accepted for client 2, refused for a client that does not exist.
PEDIDOS = (pedido(1, 1, 6) + pedido(3, 2, 45) + pedido(120, 1, 1)
           + pedido(2, 2, 10) + pedido(3, 7, 1000))
PEDIDOS_BIEN = PEDIDOS[:-5]

# Options byte: bit 0 terminal, bit 1 UTF-8, bits 2-3 printer
# (file, absent, /dev/full, directory), bits 4-5 missing file.
TERMINAL, UTF8 = 1, 2
IMPRESORA = {"fichero": 0, "ausente": 4, "llena": 8, "directorio": 12}
FALTA = {"almacen": 16, "pedidos": 32, "clientes": 48}


def ejecucion(opciones, almacen, pedidos, clientes, teclas, filas=25, columnas=80):
    return bytes([opciones, filas, columnas]) + SEPARADOR.join([almacen, pedidos, clientes, teclas])


def enters(n):
    return b"\r" * n


EJECUCION = {
    # Letters on the screen, every order handled: 5 + 4 Enters and "1".
    "completa-pantalla": ejecucion(TERMINAL | UTF8, ALMACEN, PEDIDOS_BIEN, CLIENTES,
                                   b"\r\r1" + enters(4) + b"\r\r\r"),
    # Letters on the printer (a file), no screen at all.
    "completa-impresora": ejecucion(0, ALMACEN, PEDIDOS_BIEN, CLIENTES,
                                    b"\n\n2" + enters(4) + b"\n\n\n"),
    # A small terminal, Latin-1 keys, Alt+N for the screen, keys typed
    # into the waits.
    "terminal-pequena": ejecucion(TERMINAL, ALMACEN, PEDIDOS_BIEN, CLIENTES,
                                  b"hola\r\x08\x08\r\x1bn\x1b[A\r\r\r\xf1\r\r\r", 12, 40),
    # The client of the last order does not exist: code 100 in the run.
    "cliente-inexistente": ejecucion(TERMINAL | UTF8, ALMACEN, PEDIDOS, CLIENTES,
                                     b"\r\r1" + enters(8)),
    "impresora-llena": ejecucion(IMPRESORA["llena"], ALMACEN, PEDIDOS_BIEN, CLIENTES,
                                 b"\r\r2" + enters(8)),
    "impresora-ausente": ejecucion(TERMINAL | IMPRESORA["ausente"], ALMACEN, PEDIDOS_BIEN,
                                   CLIENTES, b"\r\r2" + enters(8)),
    "sin-clientes": ejecucion(FALTA["clientes"], ALMACEN, PEDIDOS_BIEN, b"", b"\r\r1" + enters(8)),
    "sin-almacen": ejecucion(TERMINAL | FALTA["almacen"], b"", b"", b"", b"\r\r"),
    "registro-partido": ejecucion(TERMINAL | UTF8, ALMACEN[:200], PEDIDOS_BIEN, CLIENTES,
                                  enters(3)),
    # Ctrl-C at the menu; the keys running out in the middle of the run.
    "interrupcion": ejecucion(TERMINAL | UTF8, ALMACEN, PEDIDOS_BIEN, CLIENTES, b"\r\r\x03"),
    "sin-teclas": ejecucion(UTF8, ALMACEN, PEDIDOS_BIEN, CLIENTES, b"\r\r1\r"),
}

CARGA = {
    "vacio": b"",
    "varios": ALMACEN,
    "registro-partido": ALMACEN[:114 * 2 + 7],
    "cien": b"".join(producto(n, "P%d" % n, n, 1, 2) for n in range(1, 101)),
}

TECLAS = {
    # First byte: bit 0 UTF-8.
    "mezcla": b"\x01a\x1b[Ab\r\n\x1b[1;5\x03x\x1b",
    "funciones": b"\x01\x1bOP\x1b[15;5~\x1b[24;3~\x1b[[A\x1bO2Q\x1b[1;2R",
    "alt": b"\x01\x1b\x1b[A\x1bn\x1b\x1b\x1bx\x1b-",
    "utf8": "\x01ñé€♪←".encode("utf-8") + b"\xc3\x28\xe2\x82",
    "latin1": b"\x00\xf1\x9bA\x8fP\xff\x7f\x08",
    "raton-y-pegado": b"\x01\x1b[M !!\x1b[200~hola\x1b[201~\x1b[M\x01",
    "largo": b"\x01\x1b[" + b"1" * 40 + b"~",
}

# One byte picks the operation (mod 9): 0 clear, 1 near move, 2 any move,
# 3 clear to end of row, 4 one byte, 5 a run of bytes, 6 CR, 7 LF, 8 back.
PANTALLA = {
    "escritura": bytes([0, 1, 80, 25, 4, 0x41, 4, 0x42, 7, 7, 6, 5, 90]) + b"x" * 90,
    "bordes": bytes([1, 0, 0, 1, 81, 1, 1, 1, 26, 8, 8, 2, 0x80, 0, 0, 0, 0, 0, 0, 1, 3, 1, 40, 12, 3, 8]),
    "desplazamiento": bytes([1, 1, 25] + [7] * 30 + [1, 80, 25, 4, 0xDB, 5, 255]) + bytes(range(255)),
}


# First byte: the kind (0 products, 1 orders, 2 clients); the CSV follows.
CAB_PRODUCTOS = ("Codigo,Nombre,RefProducto,Precio,StockMinimo,Existencias,ProveedorNombre,"
                 "ProveedorDireccion1,ProveedorDireccion2,ProveedorDireccion3")
CAB_CLIENTES = "NumCliente,Nombre,RefCliente,Direccion1,Direccion2,Direccion3"
CAB_PEDIDOS = "CodProducto,NumCliente,Cantidad"


def csv(tipo, cabecera, filas, separador=",", fin="\n", codificacion="utf-8", marca=False):
    texto = fin.join([cabecera.replace(",", separador)] + filas) + fin
    return bytes([tipo]) + (b"\xef\xbb\xbf" if marca else b"") + texto.encode(codificacion)


CSV = {
    "productos": csv(0, CAB_PRODUCTOS, ['1,Tornillos,007,12,10,50,"Ferretería ""El Clavo"", S.L.",Rúa 3,,',
                                        '101, Otro ,1-2,-1,-32768,32767,,,,']),
    "productos-excel": csv(0, CAB_PRODUCTOS, ["3;Añil;R;1;2;3;Peña, Hijos;;;", ";;;;;;;;;"],
                           ";", "\r\n", marca=True),
    "productos-repetidos": csv(0, CAB_PRODUCTOS, ["3,a,,1,1,1,,,,", "3,b,,1,1,1,,,,", "0,,,0,0,0,,,,",
                                                  "0,,,0,0,0,,,,"]),
    "clientes-windows": csv(2, CAB_CLIENTES, ["1;José Muñoz;¿Sí?;;;", "2;ÁNGEL ÓSCAR;•;;;"], ";", "\r\n",
                            "cp1252"),
    "clientes-indefinidos": bytes([2]) + (CAB_CLIENTES + "\n1,a\x81,\x8d\x8f,,,\n\x9d,\x90,,,,\n").encode("latin-1"),
    "clientes-control": csv(2, CAB_CLIENTES, ['1,"dos\r\nlíneas",a\tb,\x01,\x7f,', "2,♪◙,☺,⌂,␀,╔═╗"]),
    "clientes-glifos": csv(2, CAB_CLIENTES, ["1;♪◙;☺;⌂;␀;╔═╗", "2;ÍÑIGO;;;;"], ";"),
    "pedidos-vacias": csv(1, CAB_PEDIDOS, ["1;2;3", ";;", "", "+4; 5 ;-6", '"";;'], ";"),
    "pedidos-comillas": csv(1, CAB_PEDIDOS, ['1,"2"x,3', '"4', "5,6"]),
}


def escribir(objetivo, semillas):
    carpeta = os.path.join(AQUI, "corpus", objetivo)
    os.makedirs(carpeta, exist_ok=True)
    for nombre, datos in semillas.items():
        with open(os.path.join(carpeta, nombre), "wb") as f:
            f.write(datos)


escribir("carga", CARGA)
escribir("ejecucion", EJECUCION)
escribir("teclas", TECLAS)
escribir("pantalla", PANTALLA)
escribir("csv", CSV)
