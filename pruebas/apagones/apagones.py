#!/usr/bin/python3
"""The power-cut explorer: every state a crash can leave on disk during the
commands that replace a file, each held to the promise.

  apagones.py --almacen BIN --datos BIN --ejemplo DIR --trabajo DIR [--ext4]

Records each command under strace, models the states a power cut leaves
after each of its calls (modelos.py), makes each distinct state in a
scratch folder and checks it (promesa.py), checks that the checker sees
the faults of edited traces, and, with --ext4 as root, crashes a run on a
real ext4 image. Prints its figures; exits 1 on a break that is not in
ROTURAS_DE_HOY, on an edit that does not break, on a trace it cannot read.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import modelos  # noqa: E402
import promesa  # noqa: E402
import traza  # noqa: E402
from modelos import MODELOS, Escenario, Foto  # noqa: E402

# The breaks of the program as it stands, by command and model: each is
# reported, and does not fail the run. A mend removes its line here; a line
# whose break is no longer found is reported too, to be removed.
ROTURAS_DE_HOY = set()

OBRAS = 4  # states checked at once
# Every distinct state is held to the promise; at most this many of them
# per command and model (drawn with the fixed seed) also go through the
# recovery side's three runs, which cost the time.
RECUPERADOS = 100


# ---- Recording ----------------------------------------------------------------------


class Comando:
    def __init__(self, nombre, argv, teclas=b"", inyectar=(), desde=None):
        self.nombre, self.argv, self.teclas = nombre, argv, teclas
        self.inyectar, self.desde = inyectar, desde


def Comandos(a):
    """The commands recorded, in order; each starts from the folder the one
    named in `desde` left (the sample data for the first)."""
    csv = os.path.join(a.ejemplo, "Almacen.csv")
    return [
        Comando("first run", [a.almacen], promesa.TECLAS_RUN),
        Comando("second run", [a.almacen], promesa.TECLAS_RUN, desde="first run"),
        Comando("importar", [a.datos, "importar", csv, "Almacen.dat"], desde="second run"),
        Comando("deshacer", [a.datos, "deshacer"], desde="importar"),
        # Where the atomic exchange is refused.
        Comando("deshacer, no exchange", [a.datos, "deshacer"], inyectar=("renameat2:error=EINVAL",),
                desde="importar"),
    ]


def Copiar(de, a):
    """A copy of a folder with its modes, attributes and hard links (a
    history keeps stocks as second names of them)."""
    subprocess.run(["cp", "-a", "--", de, a], check=True)


def Registrar(com, antes_dir, dir_, trabajo, extra=(), esperar=True):
    """Runs the command under strace in a copy of `antes_dir`; returns the
    trace file's path and the exit status (or the process, when not
    waited for). No copy when `antes_dir` is None: `dir_` is ready."""
    if antes_dir is not None:
        Copiar(antes_dir, dir_)
    salida = os.path.join(trabajo, com.nombre.replace(" ", "-").replace(",", "") + ".traza")
    argv = ["strace", "-f", "-y", "-xx", "-s", "16777216", "-o", salida, "-e", "trace=" + traza.LLAMADAS]
    for i in com.inyectar + tuple(extra):
        argv += ["-e", "inject=" + i]
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "LPT1": promesa.IMPRESORA, "HOME": dir_}
    p = subprocess.Popen(argv + ["--"] + com.argv, cwd=dir_, stdin=subprocess.PIPE,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    if not esperar:
        return salida, p
    try:
        p.communicate(com.teclas, timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        return salida, "no end in 60 s"
    return salida, p.returncode


# ---- Exploring ------------------------------------------------------------------------


class Resultado:
    def __init__(self):
        self.conjuntos = 0
        self.estados = {}  # key -> (state, faults)
        self.ejemplo = {}  # key -> (crash point, pieces)
        self.limite = []  # crash points where the bound was reached
        self.segundos = 0.0
        self.roturas = {}  # kind -> [keys]


def Explorar(ops, orden, modelo, recuperacion, llamadas, recuperar=True):
    r = Resultado()
    r.recuperados = 0
    t0 = time.monotonic()
    esc = Escenario(ops, modelos_antes(orden), modelo)
    nuevos = []
    for punto in esc.Puntos():
        for piezas, acotado in esc.Conjuntos(punto):
            r.conjuntos += 1
            if acotado and (not r.limite or r.limite[-1] != punto):
                r.limite.append(punto)
            foto = esc.Estado(piezas)
            if foto.clave not in r.estados:
                r.estados[foto.clave] = (foto, None)
                r.ejemplo[foto.clave] = []
                nuevos.append(foto)
            if len(r.ejemplo[foto.clave]) < 4:
                r.ejemplo[foto.clave].append((punto, frozenset(p.n for p in piezas)))
    # The recovery runs, several at once.
    if recuperar and len(nuevos) > RECUPERADOS:
        azar = random.Random(f"{modelos.SEMILLA}:{orden.nombre}:{modelo}")
        elegidos = {f.clave for f in azar.sample(nuevos, RECUPERADOS)}
        r.recuperados = RECUPERADOS
    else:
        elegidos = {f.clave for f in nuevos}
        r.recuperados = len(nuevos)

    def comprobar(f):
        fallos = promesa.Promesa(f, orden)
        if recuperar and f.clave in elegidos:
            fallos = fallos + recuperacion.Fallos(f, orden)
        return f, fallos

    with concurrent.futures.ThreadPoolExecutor(OBRAS) as obras:
        hechos = list(obras.map(comprobar, nuevos))
    for foto, fallos in hechos:
        r.estados[foto.clave] = (foto, fallos)
        for tipo, _ in fallos:
            r.roturas.setdefault(tipo, []).append(foto.clave)
    r.esc = esc
    r.segundos = time.monotonic() - t0
    return r


_antes = {}


def modelos_antes(orden):
    return _antes[orden.nombre]


def Forzadas(esc, antes_de, objetivo, es_carpeta):
    """The pieces a flush of `objetivo` made just before call `antes_de`
    would force to disk, in the model of `esc`."""
    hasta = [p for p in esc.piezas if p.llamada < antes_de]
    if esc.modelo == "ordered":
        return {p.n for p in hasta if p.diario or p.ino == objetivo}
    if es_carpeta:
        nombres = dict(esc.antes.nombres)
        forzadas = set()
        for p in hasta:
            if p.tipo != "dir":
                continue
            if objetivo in {nombres.get(c) for c in p.op[2]}:
                forzadas.add(p.n)
            for rr, ino in p.op[1]:
                if ino is None:
                    nombres.pop(rr, None)
                else:
                    nombres[rr] = ino
        if esc.modelo == "weak" and forzadas:
            ultimo = max(forzadas)
            forzadas |= {p.n for p in hasta if p.tipo == "dir" and p.n < ultimo}
        return forzadas
    return {p.n for p in hasta if p.tipo != "dir" and p.ino == objetivo}


def UnFlujo(r, tipo, claves, orden, recuperacion, llamadas):
    """The one flush that rules out every state of a break, or None. A flush
    can only help at crash points after it, so it goes just before the
    earliest crash point of the break; it rules the break out when each
    state, with the pieces that flush forces added, no longer breaks."""
    esc = r.esc
    casos = [c for k in claves for c in r.ejemplo[k]]
    primero = min(c[0] for c in casos)
    if primero < 0:
        return None
    muestra = casos[:: max(1, len(casos) // 8)][:8]
    objetivos = [(esc.antes.nombres.get(""), True)]
    objetivos += sorted({(p.ino, False) for p in esc.piezas if p.ino is not None})
    por_n = {p.n: p for p in esc.piezas}
    for ino, carpeta in objetivos:
        forz = Forzadas(esc, primero, ino, carpeta)
        if all(forz <= piezas for _, piezas in muestra):
            continue
        sigue = False
        for punto, piezas in muestra:
            foto = esc.Estado([por_n[n] for n in piezas | forz])
            fallos = promesa.Promesa(foto, orden)
            if not any(t == tipo for t, _ in fallos):
                fallos = fallos + recuperacion.Fallos(foto, orden)
            if any(t == tipo for t, _ in fallos):
                sigue = True
                break
        if not sigue:
            return f"a flush of {_nombre_de(esc, ino, carpeta)} before call {_llamada(llamadas, primero)}"
    return None


def _nombre_de(esc, ino, carpeta):
    if carpeta:
        return "the folder"
    nombres = sorted(n for n, i in esc.antes.nombres.items() if i == ino)
    for op in (p.op for p in esc.piezas if p.tipo == "dir"):
        for rr, i in op[1]:
            if i == ino:
                nombres.append(rr)
    return " / ".join(dict.fromkeys(nombres)) or f"inode {ino}"


# ---- Edits that must break ------------------------------------------------------------


def Editar(ops, final, cual):
    """A copy of a run's operations with one flush removed or moved; None
    when there is nothing to edit."""
    dat = final.nombres.get(promesa.DAT)
    aprov = final.nombres.get("Aprovisi.dat")
    if cual == "no fsync of the temporary":
        nuevas = [op for op in ops if not (op[0] == "fsync" and op[1] == dat)]
    elif cual == "no fsync of Aprovisi.dat":
        nuevas = [op for op in ops if not (op[0] == "fsync" and op[1] == aprov)]
    else:  # the tag set after the fsync
        flujos = [i for i, op in enumerate(ops) if op[0] == "fsync" and op[1] == dat]
        etiquetas = [op for op in ops if op[0] == "attr" and op[1] == dat and op[2].startswith("x:user.")]
        if not flujos or not etiquetas:
            return None
        n = ops[flujos[-1]][-1]
        nuevas = []
        for op in ops:
            if op in etiquetas:
                continue
            nuevas.append(op)
            if op is ops[flujos[-1]]:
                # Just after the flush, at the same call.
                nuevas += [op2[:-1] + (n + 0.5,) for op2 in etiquetas]
        return nuevas
    return None if len(nuevas) == len(ops) else nuevas


EDICIONES = ("no fsync of the temporary", "no fsync of Aprovisi.dat", "the tag set after the fsync")


# ---- The real ext4 pass ---------------------------------------------------------------


def Ext4(a, com, antes_dir, trabajo, recuperacion):
    """Crashes the command on an ext4 image at chosen calls; each state
    found must be one the ordered model allows and keep the promise.
    Returns the lines to print, the failures, and the breaks."""
    if os.geteuid() != 0 or not shutil.which("mkfs.ext4") or not shutil.which("losetup"):
        return ["real ext4: skipped (needs root, mkfs.ext4 and losetup)"], [], []
    raiz = os.path.join(trabajo, "ext4")
    os.makedirs(raiz)
    imagen, montaje = os.path.join(raiz, "disco.img"), os.path.join(raiz, "m")
    os.mkdir(montaje)
    with open(imagen, "wb") as f:
        f.truncate(64 << 20)

    def run(*argv, ok=(0,)):
        p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if p.returncode not in ok:
            raise RuntimeError(f"{' '.join(argv)}: {p.returncode}: {p.stdout.decode(errors='replace')[-300:]}")
        return p.stdout.decode().strip()

    lineas, fallos, roturas = [], [], []
    try:
        run("mkfs.ext4", "-q", "-F", imagen)
        disp = run("losetup", "-f", "--show", imagen)
    except (RuntimeError, OSError) as e:
        return [f"real ext4: skipped ({e})"], [], []
    try:
        try:
            run("mount", "-o", "data=ordered,commit=600", disp, montaje)
        except RuntimeError as e:
            return [f"real ext4: skipped (mount refused: {e})"], [], []
        try:
            # The calls at which the run is held: after each flush and each
            # rename, counted by strace per call name.
            previo, _ = Registrar(com, antes_dir, os.path.join(montaje, "previo"), raiz)
            llamadas = traza.Leer(open(previo).read())
            puntos = []
            cuenta = {}
            for ll in llamadas:
                if ll.pid != llamadas[0].pid:
                    continue
                cuenta[ll.nombre] = cuenta.get(ll.nombre, 0) + 1
                if ll.nombre in ("fsync", "rename", "renameat2", "link", "fsetxattr") and ll.ret == 0:
                    puntos.append((ll.nombre, cuenta[ll.nombre]))
            # At most 8 of them, spread over the run.
            if len(puntos) > 8:
                puntos = [puntos[i * (len(puntos) - 1) // 7] for i in range(8)]
            vistos = 0
            for nombre, k in puntos:
                caso = f"{nombre}-{k}"
                dir_ = os.path.join(montaje, caso)
                # The folder before the run, on disk for sure.
                Copiar(antes_dir, dir_)
                os.sync()
                trazas = os.path.join(raiz, "trazas-" + caso)
                os.mkdir(trazas)
                tr, p = Registrar(com, None, dir_, trazas, extra=(f"{nombre}:signal=SIGSTOP:when={k}",),
                                  esperar=False)
                p.stdin.write(com.teclas)
                p.stdin.flush()
                limite = time.monotonic() + 20
                texto = ""
                while time.monotonic() < limite and p.poll() is None:
                    texto = open(tr).read() if os.path.exists(tr) else ""
                    if "stopped by SIGSTOP" in texto:
                        break
                    time.sleep(0.01)
                if "stopped by SIGSTOP" not in texto:
                    fallos.append(f"real ext4: the run was not held after {caso}")
                    _terminar_trazados(tr)
                    continue
                # What reached the device while the run is held: the image
                # as a power cut would leave it.
                copia = os.path.join(raiz, "copia.img")
                shutil.copyfile(imagen, copia)
                # The same run goes on to its end, for the folder it leaves.
                p.stdin.close()
                limite = time.monotonic() + 30
                while p.poll() is None and time.monotonic() < limite:
                    for pid in _pids(tr):
                        _senal(pid, 18)
                    try:
                        p.wait(timeout=0.5)
                    except subprocess.TimeoutExpired:
                        pass
                if p.poll() is None:
                    _terminar_trazados(tr)
                    p.kill()
                    p.wait()
                    fallos.append(f"real ext4: the run held after {caso} did not end")
                    continue
                hasta = texto[: texto.index("stopped by SIGSTOP")]
                punto = len(traza.Leer(hasta[: hasta.rindex("\n") + 1])) - 1
                run("e2fsck", "-fy", copia, ok=(0, 1))
                m2 = os.path.join(raiz, "m2")
                os.makedirs(m2, exist_ok=True)
                run("mount", "-o", "ro,loop", copia, m2)
                try:
                    real = Foto(traza.LeerCarpeta(os.path.join(m2, caso)))
                finally:
                    run("umount", m2)
                    os.remove(copia)
                antes_real = traza.LeerCarpeta(antes_dir)
                ops = traza.Operaciones(open(tr).read(), dir_, antes_real)
                orden = promesa.Orden(com.nombre, Foto(antes_real), Foto(traza.LeerCarpeta(dir_)))
                esc = Escenario([op for op in ops if op[-1] <= punto], antes_real, "ordered")
                posibles = {esc.Estado(ps).clave for ps, _ in esc.Conjuntos(punto, limite=None)}
                f = promesa.Promesa(real, orden) + recuperacion.Fallos(real, orden)
                if real.clave not in posibles:
                    todo = esc.Estado([q for q in esc.piezas if q.llamada <= punto])
                    fallos.append(f"real ext4, held after {caso}: a state the ordered model does not allow "
                                  f"(against all persisted: {_diferencias(real, todo) or 'links or modes'})")
                for tipo, detalle in f:
                    roturas.append(f"BREAK {com.nombre}, real ext4, held after {caso}: {tipo} {detalle}".rstrip())
                vistos += 1
            lineas.append(f"real ext4 (data=ordered,commit=600): {com.nombre} held after {vistos} calls "
                          f"({', '.join(f'{n} {k}' for n, k in puntos)}), each state among the ordered "
                          f"model's: {'no' if any('model' in x for x in fallos) else 'yes'}")
        finally:
            run("umount", montaje, ok=(0, 1, 32))
    finally:
        run("losetup", "-d", disp, ok=(0, 1))
    return lineas + roturas, fallos, roturas


def _pids(tr):
    try:
        return {int(l.split()[0]) for l in open(tr) if l[:1].isdigit()}
    except OSError:
        return set()


def _senal(pid, senal):
    try:
        os.kill(pid, senal)
    except ProcessLookupError:
        pass


def _terminar_trazados(tr):
    """Ends every process of a trace that may still be stopped (by its own
    process number, read from the trace)."""
    for pid in _pids(tr):
        _senal(pid, 9)


# ---- Main ---------------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--almacen", required=True)
    ap.add_argument("--datos", required=True)
    ap.add_argument("--ejemplo", required=True)
    ap.add_argument("--trabajo", required=True)
    ap.add_argument("--ext4", action="store_true")
    a = ap.parse_args()
    a.almacen, a.datos, a.ejemplo = (os.path.abspath(x) for x in (a.almacen, a.datos, a.ejemplo))
    t0 = time.monotonic()
    trabajo = os.path.abspath(a.trabajo)
    shutil.rmtree(trabajo, ignore_errors=True)
    os.makedirs(trabajo)

    muestra = os.path.join(trabajo, "muestra")
    os.mkdir(muestra)
    for n in ("Almacen", "Pedidos", "Clientes"):
        subprocess.run([a.datos, "importar", os.path.join(a.ejemplo, n + ".csv"), n + ".dat"],
                       cwd=muestra, check=True, stdout=subprocess.DEVNULL)
    recuperacion = promesa.Recuperacion(a.almacen, a.datos, trabajo)
    try:
        fallos = Todo(a, trabajo, muestra, recuperacion, t0)
    finally:
        recuperacion.Cerrar()
    for f in fallos:
        print("FAILED: " + f)
    if not fallos:
        shutil.rmtree(trabajo, ignore_errors=True)
    return 1 if fallos else 0


def Todo(a, trabajo, muestra, recuperacion, t0):
    """Records, explores and checks; returns the failures."""
    fallos = []

    carpetas = {None: muestra}
    ordenes = {}
    registros = {}
    for com in Comandos(a):
        dir_ = os.path.join(trabajo, "registro-" + com.nombre.replace(" ", "-").replace(",", ""))
        tr, estado = Registrar(com, carpetas[com.desde], dir_, trabajo)
        if estado != 0:
            fallos.append(f"{com.nombre}: the recorded command ended with {estado}")
        antes = traza.LeerCarpeta(carpetas[com.desde])
        try:
            rep = traza.Replay(dir_, antes)
            ops = rep.Llamadas(traza.Leer(open(tr).read()))
        except traza.ErrorDeTraza as e:
            return [f"{com.nombre}: the trace cannot be read: {e}"]
        despues = Foto(traza.LeerCarpeta(dir_))
        # The trace must explain the folder it left (a database's shared
        # memory index is written through a mapping no trace shows).
        explicada = Foto(rep.carpeta)
        dif = _diferencias(explicada, despues)
        if dif:
            return [f"{com.nombre}: the trace does not explain the folder the command left: {dif}"]
        _antes[com.nombre] = antes
        ordenes[com.nombre] = promesa.Orden(com.nombre, Foto(antes), despues)
        registros[com.nombre] = (ops, rep.carpeta, traza.Leer(open(tr).read()))
        carpetas[com.nombre] = dir_
    t_registro = time.monotonic() - t0

    print(f"power cuts: {len(ordenes)} commands recorded in {t_registro:.1f} s; per crash point at "
          f"most {modelos.LIMITE} sets (seed {modelos.SEMILLA}), every subset up to "
          f"{modelos.EXHAUSTIVO} pieces in doubt per file")
    print(f"  {'command':<24}{'model':<11}{'sets':>7}{'states':>8}{'run':>6}{'breaks':>8}{'time':>8}")
    halladas = set()
    informe = []
    for nombre, orden in ordenes.items():
        ops, final, llamadas = registros[nombre]
        for modelo in MODELOS:
            r = Explorar(ops, orden, modelo, recuperacion, llamadas)
            rotos = {k for ks in r.roturas.values() for k in ks}
            print(f"  {nombre:<24}{modelo:<11}{r.conjuntos:>7}{len(r.estados):>8}{r.recuperados:>6}{len(rotos):>8}"
                  f"{r.segundos:>7.1f}s")
            if r.limite:
                informe.append(f"    {nombre}, {modelo}: the bound was reached at {len(r.limite)} crash "
                               "points, after calls " + ", ".join(f"#{p}" for p in r.limite))
            for tipo, claves in sorted(r.roturas.items()):
                halladas.add((nombre, modelo))
                punto = min(c[0] for k in claves for c in r.ejemplo[k])
                detalle = next(d for t, d in r.estados[claves[0]][1] if t == tipo)
                flujo = UnFlujo(r, tipo, claves, orden, recuperacion, llamadas)
                informe.append(f"    BREAK {nombre}, {modelo}: {tipo}{' (' + detalle + ')' if detalle else ''}: "
                               f"{len(claves)} states, the first after {_llamada(llamadas, punto)}; "
                               + (f"ruled out by {flujo}" if flujo else "no one flush rules it out"))
    for linea in informe:
        print(linea)

    # The checker's own check: each edit of the first run's trace breaks.
    primera = "first run"
    ops, final, llamadas = registros[primera]
    sin_editar = {m: Explorar(ops, ordenes[primera], m, recuperacion, llamadas, recuperar=False)
                  for m in MODELOS}
    for cual in EDICIONES:
        nuevas = Editar(ops, final, cual)
        if nuevas is None:
            fallos.append(f"edit '{cual}': nothing in the trace to edit")
            continue
        rotas = []
        for modelo in MODELOS:
            r = Explorar(nuevas, ordenes[primera], modelo, recuperacion, llamadas, recuperar=False)
            # Only the states that break with the edit and not without it.
            antes = {k for ks in sin_editar[modelo].roturas.values() for k in ks}
            nuevas_rotas = {k for ks in r.roturas.values() for k in ks} - antes
            if nuevas_rotas:
                rotas.append(f"{modelo} {len(nuevas_rotas)}")
        print(f"  edit '{cual}' of the {primera}: states that break only with it: "
              + (", ".join(rotas) if rotas else "NONE"))
        if not rotas:
            fallos.append(f"edit '{cual}' found no break: the checker misses it")

    if a.ext4:
        lineas, f, roturas = Ext4(a, Comandos(a)[0], muestra, trabajo, recuperacion)
        for l in lineas:
            print("  " + l)
        fallos += f
        if roturas:
            halladas.add((Comandos(a)[0].nombre, "real ext4"))

    for clave in sorted(halladas - ROTURAS_DE_HOY):
        fallos.append(f"{clave[0]}, {clave[1]}: breaks")
    for clave in sorted(halladas & ROTURAS_DE_HOY):
        print(f"  {clave[0]}, {clave[1]}: breaks, as listed in ROTURAS_DE_HOY")
    for clave in sorted(ROTURAS_DE_HOY - halladas):
        print(f"  {clave[0]}, {clave[1]}: listed among today's breaks but whole now: remove it from ROTURAS_DE_HOY")
    print(f"  {recuperacion.cuenta} states run through the recovery side; {time.monotonic() - t0:.1f} s in all")
    return fallos


def _llamada(llamadas, punto):
    if punto < 0:
        return "nothing (the folder before)"
    ll = llamadas[int(punto)]
    return f"#{punto} {ll.nombre}{_nombres(ll)}"


def _nombres(ll):
    """The file names a call names, for the report."""
    vistos = []
    args = ll.args
    if ll.nombre in ("write", "pwrite64", "writev", "pwritev", "pwritev2"):
        args = args[:1]
    elif "xattr" in ll.nombre:
        args = args[:2]
    for arg in args:
        for m in re.finditer(r'(?:^"|<)((?:\\x[0-9a-f]{2})+)(?:"$|>)', arg):
            nombre = os.path.basename(os.fsdecode(traza._hex(m.group(1))))
            if nombre and nombre not in vistos and not nombre.startswith(("pipe:", "socket:")):
                vistos.append(nombre)
    return "(" + ", ".join(vistos) + ")" if vistos else ""


def _diferencias(a, b):
    ea = {e[0]: e for e in a.entradas}
    eb = {e[0]: e for e in b.entradas}
    distintos = []
    for n in sorted(set(ea) | set(eb)):
        x, y = ea.get(n), eb.get(n)
        if x is None or y is None or x[:3] != y[:3]:
            distintos.append(n)
        elif x != y:
            campos = [c for c, i in (("mode", 3), ("owner", 4), ("attributes", 5), ("links", 6)) if x[i] != y[i]]
            distintos.append(f"{n} ({', '.join(campos)})")
    return ", ".join(distintos)


if __name__ == "__main__":
    sys.exit(main())
