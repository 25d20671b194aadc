#include "rendimiento/pantallas.h"

#include <vterm.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cp437/cp437.h"

namespace rendimiento {

namespace {

constexpr int kFilas = 25;
constexpr int kColumnas = 80;
// The prompt of the note and of the screen letter, written from column 1;
// the cursor stands after it, in column 46, when the screen is complete.
constexpr std::string_view kAviso = "Pulse <CUALQUIER TECLA> para continuar . . . ";

int LargoUtf8(std::uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

class Emulador {
 public:
  Emulador() : vt_(vterm_new(kFilas, kColumnas)) {
    vterm_set_utf8(vt_, 1);
    pantalla_ = vterm_obtain_screen(vt_);
    estado_ = vterm_obtain_state(vt_);
    static const VTermScreenCallbacks llamadas = {.damage = AlDanar,
                                                  .moverect = nullptr,
                                                  .movecursor = nullptr,
                                                  .settermprop = nullptr,
                                                  .bell = nullptr,
                                                  .resize = nullptr,
                                                  .sb_pushline = nullptr,
                                                  .sb_popline = nullptr};
    vterm_screen_set_callbacks(pantalla_, &llamadas, this);
    vterm_screen_set_damage_merge(pantalla_, VTERM_DAMAGE_ROW);
    vterm_screen_reset(pantalla_, 1);
    sucia_.fill(true);
  }
  ~Emulador() { vterm_free(vt_); }
  Emulador(const Emulador&) = delete;
  Emulador& operator=(const Emulador&) = delete;

  // libvterm garbles a UTF-8 character cut between two writes, so the
  // start of a cut one waits for the rest.
  void Entrar(const char* bytes, std::size_t n) {
    cortado_.append(bytes, n);
    const std::size_t listo = cortado_.size() - cp437::Utf8Cortado(cortado_);
    vterm_input_write(vt_, cortado_.data(), listo);
    cortado_.erase(0, listo);
    vterm_screen_flush_damage(pantalla_);
  }

  // The cursor right after the prompt, which starts the cursor's row.
  bool PantallaCompleta() const {
    VTermPos pos;
    vterm_state_get_cursorpos(estado_, &pos);
    if (pos.col != static_cast<int>(kAviso.size())) return false;
    std::uint32_t c[kColumnas];
    const VTermRect r{pos.row, pos.row + 1, 0, static_cast<int>(kAviso.size())};
    const std::size_t n = TextoSinBlancosFinales(r, c);
    // The prompt's closing blank may have been written or left erased.
    if (n != kAviso.size() - 1) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (c[i] != static_cast<unsigned char>(kAviso[i])) return false;
    return true;
  }

  // The cursor right after `texto`, which ends at the cursor on its row;
  // the text's closing blank may have been written or left erased.
  bool TrasTexto(std::u32string_view texto) const {
    VTermPos pos;
    vterm_state_get_cursorpos(estado_, &pos);
    const int desde = pos.col - static_cast<int>(texto.size());
    if (desde < 0) return false;
    std::uint32_t c[kColumnas];
    const std::size_t n = vterm_screen_get_chars(pantalla_, c, kColumnas,
                                                 VTermRect{pos.row, pos.row + 1, desde, pos.col});
    std::size_t largo = texto.size();
    while (largo > 0 && texto[largo - 1] == U' ') --largo;
    if (n < largo) return false;
    for (std::size_t i = 0; i < largo; ++i)
      if (c[i] != texto[i]) return false;
    return true;
  }

  std::string Texto() const {
    std::string t;
    for (int f = 0; f < kFilas; ++f) {
      std::uint32_t c[kColumnas];
      const std::size_t n = TextoSinBlancosFinales(VTermRect{f, f + 1, 0, kColumnas}, c);
      for (std::size_t i = 0; i < n; ++i) cp437::PonerUtf8(t, c[i] == 0 ? U' ' : c[i]);
      t += '\n';
    }
    VTermPos pos;
    vterm_state_get_cursorpos(estado_, &pos);
    return t + "cursor " + std::to_string(pos.row + 1) + ";" + std::to_string(pos.col + 1) + "\n";
  }

  std::uint64_t BytesVisibles() {
    std::uint64_t total = 0;
    for (int f = 0; f < kFilas; ++f) {
      if (sucia_[f]) {
        std::uint32_t c[kColumnas];
        const std::size_t n = TextoSinBlancosFinales(VTermRect{f, f + 1, 0, kColumnas}, c);
        std::uint32_t b = 0;
        for (std::size_t i = 0; i < n; ++i) b += static_cast<std::uint32_t>(LargoUtf8(c[i]));
        visibles_[f] = b;
        sucia_[f] = false;
      }
      total += visibles_[f];
    }
    return total;
  }

 private:
  // The characters of one row's stretch, inner blanks included, trailing
  // blanks left out, whether they were written or erased.
  std::size_t TextoSinBlancosFinales(VTermRect r, std::uint32_t (&c)[kColumnas]) const {
    std::size_t n = vterm_screen_get_chars(pantalla_, c, kColumnas, r);
    while (n > 0 && (c[n - 1] == ' ' || c[n - 1] == 0)) --n;
    return n;
  }

  static int AlDanar(VTermRect r, void* yo) {
    auto* e = static_cast<Emulador*>(yo);
    for (int f = r.start_row; f < r.end_row && f < kFilas; ++f) e->sucia_[f] = true;
    return 1;
  }

  VTerm* vt_;
  VTermScreen* pantalla_;
  VTermState* estado_;
  std::array<bool, kFilas> sucia_{};
  std::array<std::uint32_t, kFilas> visibles_{};
  std::string cortado_;  // the start of a UTF-8 character cut by a read
};

}  // namespace

struct Vigia::Estado {
  Emulador emu;
};

Vigia::Vigia() : e_(std::make_unique<Estado>()) {}
Vigia::~Vigia() = default;

void Vigia::Entrar(const char* bytes, std::size_t n) { e_->emu.Entrar(bytes, n); }

bool Vigia::EnEspera() const {
  static constexpr std::u32string_view kEsperas[] = {
      U"Pulse <CUALQUIER TECLA> para continuar . . . ",
      U"Pulse <CUALQUIER TECLA> para terminar . . . ", U"Selecci\u00f3n : "};
  for (const auto t : kEsperas)
    if (e_->emu.TrasTexto(t)) return true;
  return false;
}

MedidaPantallas MedirPantallas(const std::string& ruta) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(ruta.c_str(), "rb"), std::fclose);
  if (!f) throw std::runtime_error("cannot read " + ruta);
  Emulador emu;
  MedidaPantallas m;

  std::uint64_t leidos = 0;      // bytes given to the emulator so far
  bool en_pantalla = false;      // the last piece left a complete screen
  std::uint64_t fin_actual = 0;  // where the current screen was last complete
  std::uint64_t fin_anterior = 0;
  std::uint64_t visibles_actual = 0;

  const auto cerrar = [&] {
    if (m.pantallas >= 2) {
      m.bytes += fin_actual - fin_anterior;
      m.visibles += visibles_actual;
      ++m.contadas;
    }
    fin_anterior = fin_actual;
    en_pantalla = false;
  };
  const auto mirar = [&] {
    if (emu.PantallaCompleta()) {
      if (!en_pantalla) ++m.pantallas;
      en_pantalla = true;
      fin_actual = leidos;
      visibles_actual = emu.BytesVisibles();
    } else if (en_pantalla) {
      cerrar();
    }
  };

  std::vector<char> bloque(1 << 20);
  for (;;) {
    const std::size_t n = std::fread(bloque.data(), 1, bloque.size(), f.get());
    if (n == 0) break;
    // The screen is looked at before every control byte, so that no
    // state between two escape sequences or line ends goes unseen.
    std::size_t desde = 0;
    for (std::size_t i = 1; i <= n; ++i) {
      if (i == n || static_cast<unsigned char>(bloque[i]) < 0x20) {
        emu.Entrar(bloque.data() + desde, i - desde);
        leidos += i - desde;
        desde = i;
        mirar();
      }
    }
  }
  if (en_pantalla) cerrar();
  return m;
}

std::string PantallaFinal(const std::string& ruta) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(ruta.c_str(), "rb"), std::fclose);
  if (!f) throw std::runtime_error("cannot read " + ruta);
  Emulador emu;
  std::vector<char> bloque(1 << 20);
  for (std::size_t n; (n = std::fread(bloque.data(), 1, bloque.size(), f.get())) > 0;)
    emu.Entrar(bloque.data(), n);
  return emu.Texto();
}

}  // namespace rendimiento
