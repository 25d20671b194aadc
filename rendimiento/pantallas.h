// Replays a captured terminal output through a terminal emulator and
// measures the order screens in it: how many bytes each one cost against
// the bytes of the text it leaves visible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rendimiento {

struct MedidaPantallas {
  // Order screens seen complete: the note or the screen letter with its
  // prompt in column 1 and the cursor right after it.
  std::uint64_t pantallas = 0;
  // Over the screens after the first: the bytes from the completion of the
  // previous screen to the completion of this one, and the UTF-8 bytes of
  // the text this one leaves visible (each row up to its last non-blank
  // character, inner blanks counted, no row separators).
  std::uint64_t bytes = 0;
  std::uint64_t visibles = 0;
  std::uint64_t contadas = 0;  // screens in the two sums above
};

MedidaPantallas MedirPantallas(const std::string& captura);

// What a captured output leaves on the screen at its end: the 25 rows'
// text in UTF-8, trailing blanks left out, and the cursor's place.
std::string PantallaFinal(const std::string& captura);

// Follows a terminal's output and says when the program stands at a wait:
// the cursor right after one of the run's prompts ("Pulse <CUALQUIER
// TECLA> para continuar . . . ", the same "para terminar", or the menu's
// "Selección : "), anywhere on its row.
class Vigia {
 public:
  Vigia();
  ~Vigia();
  Vigia(const Vigia&) = delete;
  Vigia& operator=(const Vigia&) = delete;
  void Entrar(const char* bytes, std::size_t n);
  bool EnEspera() const;

 private:
  struct Estado;
  std::unique_ptr<Estado> e_;
};

}  // namespace rendimiento
