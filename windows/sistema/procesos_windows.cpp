#include "procesos_windows.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <vector>

#include "llamadas_windows.h"

namespace windows {
namespace {

std::wstring Ancha(const std::string& s) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring r(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, r.data(), n);
  r.pop_back();
  return r;
}

bool Fallo(DWORD error) {
  errno = ErrnoDe(error);
  return false;
}

// The job that ends the command and all it starts when the run ends it
// (or when its handle is closed).
bool CrearTrabajo(OrdenEnCurso& o) {
  o.trabajo = ::CreateJobObjectW(nullptr, nullptr);
  if (o.trabajo == nullptr) return Fallo(::GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
  limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(o.trabajo, JobObjectExtendedLimitInformation, &limites,
                                 sizeof limites)) {
    const DWORD error = ::GetLastError();
    TerminarOrden(o);
    return Fallo(error);
  }
  return true;
}

// The command's output and error: this process's own, duplicated to be
// inheritable, or NUL.
void SalidasHeredables(HANDLE (&salidas)[2], SECURITY_ATTRIBUTES& heredable) {
  const DWORD estandar[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 2; ++i) {
    salidas[i] = nullptr;
    const HANDLE propio = ::GetStdHandle(estandar[i]);
    if (propio == nullptr || propio == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), propio, ::GetCurrentProcess(), &salidas[i], 0,
                           TRUE, DUPLICATE_SAME_ACCESS))
      salidas[i] = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &heredable, OPEN_EXISTING, 0, nullptr);
  }
}

// Starts `cmd /s /c "texto"` suspended, inheriting exactly its input,
// output and error: not the run's own files, nor the lock file's handle,
// which a command still running would otherwise hold past the run. The
// inherited handles are closed here; false with `error` set when it did
// not start.
bool ArrancarSuspendida(const std::wstring& texto, HANDLE lectura, HANDLE (&salidas)[2],
                        PROCESS_INFORMATION& proceso, DWORD& error) {
  HANDLE heredados[3] = {lectura, salidas[0], salidas[1]};
  SIZE_T tamano = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &tamano);
  std::vector<unsigned char> atributos(tamano);
  auto* lista = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(atributos.data());
  const bool iniciada = ::InitializeProcThreadAttributeList(lista, 1, 0, &tamano);
  const bool con_lista =
      iniciada && ::UpdateProcThreadAttribute(lista, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                              heredados, sizeof heredados, nullptr, nullptr);

  STARTUPINFOEXW inicio{};
  inicio.StartupInfo.cb = sizeof inicio;
  inicio.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  inicio.StartupInfo.hStdInput = lectura;
  inicio.StartupInfo.hStdOutput = salidas[0];
  inicio.StartupInfo.hStdError = salidas[1];
  inicio.lpAttributeList = con_lista ? lista : nullptr;
  // /s: cmd takes off the outer quotes only, so the command keeps its own.
  std::wstring linea = L"cmd.exe /s /c \"" + texto + L"\"";
  std::vector<wchar_t> modificable(linea.begin(), linea.end());
  modificable.push_back(L'\0');
  const BOOL lanzado =
      con_lista &&
      ::CreateProcessW(nullptr, modificable.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                       nullptr, &inicio.StartupInfo, &proceso);
  error = ::GetLastError();
  if (iniciada) ::DeleteProcThreadAttributeList(lista);
  ::CloseHandle(lectura);
  for (const HANDLE h : salidas)
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  return lanzado;
}

}  // namespace

bool LanzarOrden(const std::string& orden, OrdenEnCurso& o) {
  o = {};
  const std::wstring texto = Ancha(orden);
  if (texto.empty()) return Fallo(ERROR_NO_UNICODE_TRANSLATION);

  // The job first: a command that starts before it is in the job could
  // start others that escape it.
  if (!CrearTrabajo(o)) return false;

  // The pipe: the child's end inherited, ours not.
  SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
  HANDLE lectura = nullptr, escritura = nullptr;
  if (!::CreatePipe(&lectura, &escritura, &heredable, 0)) {
    const DWORD error = ::GetLastError();
    TerminarOrden(o);
    return Fallo(error);
  }
  ::SetHandleInformation(escritura, HANDLE_FLAG_INHERIT, 0);

  HANDLE salidas[2];
  SalidasHeredables(salidas, heredable);
  PROCESS_INFORMATION proceso{};
  DWORD error_lanzar = 0;
  // Suspended until it is in the job.
  if (!ArrancarSuspendida(texto, lectura, salidas, proceso, error_lanzar)) {
    ::CloseHandle(escritura);
    TerminarOrden(o);
    return Fallo(error_lanzar);
  }
  o.proceso = proceso.hProcess;
  if (!::AssignProcessToJobObject(o.trabajo, proceso.hProcess)) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(proceso.hProcess, 1);
    ::CloseHandle(proceso.hThread);
    ::CloseHandle(escritura);
    TerminarOrden(o);
    return Fallo(error);
  }
  ::ResumeThread(proceso.hThread);
  ::CloseHandle(proceso.hThread);

  o.fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(escritura), _O_WRONLY | _O_BINARY);
  if (o.fd < 0) {
    ::CloseHandle(escritura);
    TerminarOrden(o);
    return Fallo(ERROR_INVALID_HANDLE);
  }
  return true;
}

int EsperarOrden(OrdenEnCurso& o, DWORD espera_ms) {
  if (o.fd >= 0) ::_close(o.fd);
  o.fd = -1;
  if (o.proceso == nullptr || ::WaitForSingleObject(o.proceso, espera_ms) != WAIT_OBJECT_0)
    return -1;
  DWORD estado = 0;
  if (!::GetExitCodeProcess(o.proceso, &estado)) return -1;
  return static_cast<int>(estado);
}

void TerminarOrden(OrdenEnCurso& o) {
  if (o.fd >= 0) ::_close(o.fd);
  if (o.trabajo != nullptr) {
    ::TerminateJobObject(o.trabajo, 1);
    ::CloseHandle(o.trabajo);
  }
  if (o.proceso != nullptr) ::CloseHandle(o.proceso);
  o = {};
}

}  // namespace windows
