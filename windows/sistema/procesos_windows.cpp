#include "procesos_windows.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <vector>

#include "llamadas_procesos.h"
#include "llamadas_windows.h"

namespace windows {
namespace {

using llamadas_procesos::tabla;

std::wstring Ancha(const std::string& s) {
  const int n = tabla.MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring r(static_cast<std::size_t>(n), L'\0');
  // A conversion that fails here would leave a command of NULs, which cmd
  // runs as nothing at all.
  if (tabla.MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, r.data(), n) != n) return {};
  r.pop_back();
  return r;
}

bool Fallo(DWORD error) {
  errno = ErrnoDe(error);
  return false;
}

// Closes `h` if it is open, and marks it closed.
void Cerrar(HANDLE& h) {
  if (h != nullptr && h != INVALID_HANDLE_VALUE) tabla.CloseHandle(h);
  h = nullptr;
}

// The job that ends the command and all it starts when the run ends it
// (or when its handle is closed).
bool CrearTrabajo(OrdenEnCurso& o) {
  o.trabajo = tabla.CreateJobObjectW(nullptr, nullptr);
  if (o.trabajo == nullptr) return Fallo(::GetLastError());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
  limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!tabla.SetInformationJobObject(o.trabajo, JobObjectExtendedLimitInformation, &limites,
                                     sizeof limites)) {
    const DWORD error = ::GetLastError();
    TerminarOrden(o);
    return Fallo(error);
  }
  return true;
}

// The command's output and error: this process's own, duplicated to be
// inheritable, or NUL. False, with `error` set, when neither can be had
// (what was had is closed).
bool SalidasHeredables(HANDLE (&salidas)[2], SECURITY_ATTRIBUTES& heredable, DWORD& error) {
  const DWORD estandar[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  salidas[0] = salidas[1] = nullptr;
  for (int i = 0; i < 2; ++i) {
    const HANDLE propio = tabla.GetStdHandle(estandar[i]);
    if (propio != nullptr && propio != INVALID_HANDLE_VALUE &&
        tabla.DuplicateHandle(::GetCurrentProcess(), propio, ::GetCurrentProcess(), &salidas[i], 0,
                              TRUE, DUPLICATE_SAME_ACCESS))
      continue;
    salidas[i] = tabla.CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &heredable, OPEN_EXISTING, 0, nullptr);
    if (salidas[i] == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
      for (HANDLE& h : salidas) Cerrar(h);
      return false;
    }
  }
  return true;
}

// Starts `cmd /s /c "texto"` suspended, inheriting exactly its input,
// output and error: not the run's own files, nor the lock file's handle,
// which a command still running would otherwise hold past the run. The
// output handles are closed here, the input is left to the caller; false
// with `error` set when it did not start.
bool ArrancarSuspendida(const std::wstring& texto, HANDLE lectura, HANDLE (&salidas)[2],
                        PROCESS_INFORMATION& proceso, DWORD& error) {
  HANDLE heredados[3] = {lectura, salidas[0], salidas[1]};
  SIZE_T tamano = 0;
  tabla.InitializeProcThreadAttributeList(nullptr, 1, 0, &tamano);
  std::vector<unsigned char> atributos(tamano);
  auto* lista = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(atributos.data());
  const bool iniciada = tamano > 0 && tabla.InitializeProcThreadAttributeList(lista, 1, 0, &tamano);
  const bool con_lista =
      iniciada && tabla.UpdateProcThreadAttribute(lista, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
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
      tabla.CreateProcessW(nullptr, modificable.data(), nullptr, nullptr, TRUE,
                           CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                           nullptr, nullptr, &inicio.StartupInfo, &proceso);
  error = ::GetLastError();
  if (iniciada) tabla.DeleteProcThreadAttributeList(lista);
  for (HANDLE& h : salidas) Cerrar(h);
  return lanzado;
}

// The started command into its job, then let run. False, with `error`
// set, when it could not be: one not in the job is ended here, one in it
// ends with the job.
bool SoltarEnElTrabajo(OrdenEnCurso& o, PROCESS_INFORMATION& proceso, DWORD& error) {
  if (!tabla.AssignProcessToJobObject(o.trabajo, proceso.hProcess)) {
    error = ::GetLastError();
    // Not in the job: only its own end stops it. It has run nothing yet.
    tabla.TerminateProcess(proceso.hProcess, 1);
    Cerrar(proceso.hThread);
    return false;
  }
  // A command left suspended would never read its input.
  const bool suelta = tabla.ResumeThread(proceso.hThread) != static_cast<DWORD>(-1);
  if (!suelta) error = ::GetLastError();
  Cerrar(proceso.hThread);
  return suelta;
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
  HANDLE salidas[2] = {};
  DWORD error = 0;
  if (!tabla.CreatePipe(&lectura, &escritura, &heredable, 0) ||
      !tabla.SetHandleInformation(escritura, HANDLE_FLAG_INHERIT, 0) ||
      !SalidasHeredables(salidas, heredable, error)) {
    if (error == 0) error = ::GetLastError();
    Cerrar(lectura);
    Cerrar(escritura);
    TerminarOrden(o);
    return Fallo(error);
  }

  PROCESS_INFORMATION proceso{};
  // Suspended until it is in the job.
  const bool arrancada = ArrancarSuspendida(texto, lectura, salidas, proceso, error);
  // Our own handle on the command's input, to ask what it has not read;
  // no later command may inherit it.
  o.lectura = lectura;
  if (!arrancada) {
    Cerrar(escritura);
    TerminarOrden(o);
    return Fallo(error);
  }
  o.proceso = proceso.hProcess;
  if (!tabla.SetHandleInformation(o.lectura, HANDLE_FLAG_INHERIT, 0)) {
    error = ::GetLastError();
    tabla.TerminateProcess(proceso.hProcess, 1);
    Cerrar(proceso.hThread);
    Cerrar(escritura);
    TerminarOrden(o);
    return Fallo(error);
  }
  if (!SoltarEnElTrabajo(o, proceso, error)) {
    Cerrar(escritura);
    TerminarOrden(o);
    return Fallo(error);
  }

  o.fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(escritura), _O_WRONLY | _O_BINARY);
  if (o.fd < 0) {
    Cerrar(escritura);
    TerminarOrden(o);
    return Fallo(ERROR_INVALID_HANDLE);
  }
  return true;
}

int EsperarOrden(OrdenEnCurso& o, DWORD espera_ms) {
  if (o.fd >= 0) ::_close(o.fd);
  o.fd = -1;
  Cerrar(o.lectura);
  if (o.proceso == nullptr || tabla.WaitForSingleObject(o.proceso, espera_ms) != WAIT_OBJECT_0)
    return -1;
  DWORD estado = 0;
  if (!tabla.GetExitCodeProcess(o.proceso, &estado)) return -1;
  return static_cast<int>(estado);
}

void TerminarOrden(OrdenEnCurso& o) {
  if (o.fd >= 0) ::_close(o.fd);
  Cerrar(o.lectura);
  if (o.trabajo != nullptr) {
    tabla.TerminateJobObject(o.trabajo, 1);
    tabla.CloseHandle(o.trabajo);
  }
  if (o.proceso != nullptr) tabla.CloseHandle(o.proceso);
  o = {};
}

}  // namespace windows
