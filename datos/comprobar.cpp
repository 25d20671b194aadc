// What a run of the program would meet in a directory's record files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "consola/cp437.h"
#include "datos/comandos.h"
#include "datos/ficheros.h"

namespace fs = std::filesystem;

namespace {

struct Hallazgo {
  std::size_t orden;  // record it concerns, for listing in file order
  std::string texto;
};

struct Fichero {
  std::string mostrado;  // the name as the lines show it
  bool leido = false;    // present and read
  std::string bytes;
  std::vector<Hallazgo> hallazgos;
};

class Comprobacion {
 public:
  Comprobacion(const fs::path& directorio, std::ostream& errores)
      : directorio_(directorio), errores_(errores) {}

  bool hay_fallo = false;  // the run would end with a failure
  bool sin_leer = false;   // a file that could not be read

  void Cargar(std::string_view nombre, Fichero& f) {
    const fs::path ruta = directorio_ / nombre;
    f.mostrado = ruta.string();
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0 && errno == ENOENT) {
      Fallo(f, 0, "missing: the run ends with code 002");
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      Fallo(f, 0, "is a directory: the run ends with code 005");
      return;
    }
    if (const std::string motivo = LeerFichero(ruta, f.bytes); !motivo.empty()) {
      errores_ << "almacen-datos: " << f.mostrado << ": " << motivo << '\n';
      sin_leer = true;
      return;
    }
    f.leido = true;
    // The program opens every record file for reading and writing.
    if (::access(ruta.c_str(), W_OK) != 0)
      Fallo(f, 0, "may not be written: the run ends with code 005");
  }

  void Fallo(Fichero& f, std::size_t orden, std::string texto) {
    hay_fallo = true;
    Aviso(f, orden, std::move(texto));
  }
  static void Aviso(Fichero& f, std::size_t orden, std::string texto) {
    f.hallazgos.push_back({orden, std::move(texto)});
  }

 private:
  fs::path directorio_;
  std::ostream& errores_;
};

template <typename R>
R Registro(const Fichero& f, std::size_t i) {
  R r;
  std::memcpy(&r, f.bytes.data() + i * sizeof(R), sizeof(R));
  return r;
}

std::string Partido(const Fichero& f, std::size_t tamano) {
  return std::to_string(f.bytes.size()) + " bytes are not a whole number of " +
         std::to_string(tamano) + "-byte records";
}

// Text fields whose length byte says more than the field holds.
template <typename R>
void Longitudes(Fichero& f, std::size_t orden, const std::string& cual,
                const R& r) {
  Campos(r, [&](std::string_view nombre, const auto& campo) {
    using T = std::remove_cvref_t<decltype(campo)>;
    if constexpr (kEsCadena<T>) {
      if (campo.longitud > T::kCapacidad)
        Comprobacion::Aviso(
            f, orden,
            cual + ": " + std::string(nombre) + ": length byte " +
                std::to_string(campo.longitud) + " beyond its capacity " +
                std::to_string(T::kCapacidad) + " (only " +
                std::to_string(T::kCapacidad) + " characters are used)");
    }
  });
}

}  // namespace

int Comprobar(const fs::path& directorio, std::ostream& salida,
              std::ostream& errores) {
  std::error_code ec;
  const fs::path dir = directorio.empty() ? fs::path(".") : directorio;
  if (!fs::is_directory(dir, ec)) {
    errores << "almacen-datos: " << dir.string() << ": "
            << (ec ? ec.message() : std::strerror(ENOTDIR)) << '\n';
    return kSalidaUso;
  }

  Comprobacion c(directorio, errores);
  Fichero almacen, pedidos, clientes;
  c.Cargar(Rasgos<Producto>::kFichero, almacen);
  c.Cargar(Rasgos<Pedido>::kFichero, pedidos);
  c.Cargar(Rasgos<Cliente>::kFichero, clientes);

  // The stock as the load leaves it: the last record of a code wins.
  std::array<std::size_t, MaxProductos + 1> registro_de{};  // from 1; 0: none
  std::array<Producto, MaxProductos + 1> ranura{};
  if (almacen.leido) {
    const std::size_t n = almacen.bytes.size() / sizeof(Producto);
    if (almacen.bytes.size() % sizeof(Producto) != 0)
      c.Fallo(almacen, 0,
              Partido(almacen, sizeof(Producto)) +
                  ": the run ends with code 100 after record " +
                  std::to_string(n));
    for (std::size_t i = 0; i < n; ++i) {
      const auto p = Registro<Producto>(almacen, i);
      const std::string cual = "record " + std::to_string(i + 1);
      Longitudes(almacen, i + 1, cual, p);
      const int codigo = p.Codigo;
      if (codigo < 1 || codigo > MaxProductos) {
        c.Aviso(almacen, i + 1,
                cual + ": Codigo " + std::to_string(codigo) +
                    " outside 1..100: no order reaches it (kept aside and "
                    "written back as it is)");
        continue;
      }
      if (registro_de[codigo] != 0)
        c.Aviso(almacen, i + 1,
                cual + ": Codigo " + std::to_string(codigo) + " repeats record " +
                    std::to_string(registro_de[codigo]) +
                    ": the later record wins");
      registro_de[codigo] = i + 1;
      ranura[codigo] = p;
    }
    for (int codigo = 1; codigo <= MaxProductos; ++codigo) {
      const std::size_t registro = registro_de[codigo];
      if (registro == 0) continue;
      const Producto& p = ranura[codigo];
      const std::string cual = "record " + std::to_string(registro) +
                               ": product " + std::to_string(codigo) + " (" +
                               cp437::AUtf8(p.Nombre.Texto()) + ")";
      if (EstaLibre(p))
        c.Aviso(almacen, registro,
                cual + ": Precio -1 makes it a free slot, which the run "
                       "leaves out of Almacen.dat");
      else if (p.Existencias.Valor() < p.StockMinimo.Valor())
        c.Aviso(almacen, registro,
                cual + ": Existencias " +
                    std::to_string(p.Existencias.Valor()) +
                    " already below its StockMinimo " +
                    std::to_string(p.StockMinimo.Valor()));
    }
  }

  std::size_t num_clientes = 0;
  if (clientes.leido) {
    num_clientes = clientes.bytes.size() / sizeof(Cliente);
    if (const std::size_t resto = clientes.bytes.size() % sizeof(Cliente))
      c.Aviso(clientes, 0,
              Partido(clientes, sizeof(Cliente)) + ": the last " +
                  std::to_string(resto) + (resto == 1 ? " byte is" : " bytes are") +
                  " no client");
    for (std::size_t i = 0; i < num_clientes; ++i)
      Longitudes(clientes, i + 1, "client " + std::to_string(i + 1),
                 Registro<Cliente>(clientes, i));
  }

  if (pedidos.leido) {
    const std::size_t n = pedidos.bytes.size() / sizeof(Pedido);
    if (pedidos.bytes.size() % sizeof(Pedido) != 0)
      c.Fallo(pedidos, n + 1,
              Partido(pedidos, sizeof(Pedido)) +
                  ": the run ends with code 100 after order " +
                  std::to_string(n));
    for (std::size_t i = 0; i < n; ++i) {
      const auto p = Registro<Pedido>(pedidos, i);
      const std::string cual = "order " + std::to_string(i + 1);
      const int codigo = p.CodProducto;
      if (codigo < 1 || codigo > MaxProductos) {
        c.Aviso(pedidos, i + 1,
                cual + ": CodProducto " + std::to_string(codigo) +
                    " outside 1..100: the run passes it over");
        continue;
      }
      if (almacen.leido &&
          (registro_de[codigo] == 0 || EstaLibre(ranura[codigo])))
        c.Aviso(pedidos, i + 1,
                cual + ": CodProducto " + std::to_string(codigo) +
                    " names no product of Almacen.dat (a free slot)");
      const int numero = p.NumCliente.Valor();
      if (clientes.leido &&
          (numero < 1 || static_cast<std::size_t>(numero) > num_clientes))
        c.Fallo(pedidos, i + 1,
                cual + ": NumCliente " + std::to_string(numero) +
                    " names no client of Clientes.dat (it has " +
                    std::to_string(num_clientes) +
                    "): the run ends with code 100 at this order");
    }
  }

  for (Fichero* f : {&almacen, &pedidos, &clientes}) {
    std::ranges::stable_sort(f->hallazgos, {}, &Hallazgo::orden);
    for (const Hallazgo& h : f->hallazgos)
      salida << f->mostrado << ": " << h.texto << '\n';
  }
  salida.flush();
  if (c.sin_leer) return kSalidaUso;
  return c.hay_fallo ? kSalidaFallos : kSalidaBien;
}
