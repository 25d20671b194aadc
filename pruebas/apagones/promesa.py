"""What a folder left by a crash must hold, and what the next start must do
with it.

The promise, for a crash state of a command that took folder B to folder A:
  - "Almacen.dat" is B's or A's, bytes and attributes; that one is the
    folder the state claims to be;
  - "Almacen.bak" is a whole earlier stock; where the state claims to be A,
    it is A's, or still B's while A's is kept under another name (a backup
    that is not yet in place);
  - every other file the command changed is B's or A's, and A's whenever
    the state claims to be A; a printer file holds every letter of A's
    when the state claims to be A, and B's letters always;
  - a history (an SQLite database) passes its integrity check.
Then the recovery side, against the same on the folder it claims to be:
  - `almacen-datos comprobar` gives the same exit status;
  - a start that stops at its first key keeps every stock that folder
    holds (the clean-up deletes no only copy of one);
  - the next run gives the same exit status and the same files (a printer
    file the same letters added), so it leaves no temporary.
"""

import hashlib
import os
import shutil
import sqlite3
import subprocess
import tempfile

DAT, BAK = "Almacen.dat", "Almacen.bak"
IMPRESORA = "impresora.txt"
# Enter; S, which applies orders already applied once more where the run
# warns of them (elsewhere the screen's wait for Enter passes over it);
# Enter; the printer; Enter for the rest.
TECLAS_RUN = b"\nS\n2" + b"\n" * 400
TECLAS_PARADA = b"\n"  # the first screen, then the end of the keys
ESPERA = 30


def _es_sqlite(contenido):
    return contenido.startswith(b"SQLite format 3\x00")


def _familia_sqlite(foto):
    """The names of SQLite databases in a state and of their journals."""
    bases = {e[0] for e in foto.entradas if e[1] == "f" and _es_sqlite(e[2])}
    familia = set(bases)
    for e in foto.entradas:
        for suf in ("-wal", "-shm", "-journal"):
            if e[0].endswith(suf) and e[0][: -len(suf)] in bases:
                familia.add(e[0])
    return bases, familia


def _contenido(foto, nombre):
    e = foto.Fichero(nombre)
    return None if e is None or e[1] != "f" else e[2]


def _usuario(e):
    return tuple((k, v) for k, v in e[5] if k.startswith("user."))


def _stock(foto, nombre):
    e = foto.Fichero(nombre)
    if e is None or e[1] != "f":
        return None
    return (e[2], _usuario(e))


def Materializar(foto, dir_):
    """Makes the state in an empty folder."""
    for e in foto.entradas:
        nombre, tipo, datos, modo, dueno, xattr, enlace = e
        ruta = os.path.join(dir_, nombre)
        if enlace is not None:
            os.link(os.path.join(dir_, enlace), ruta)
            continue
        if tipo == "d":
            os.mkdir(ruta)
        elif tipo == "l":
            os.symlink(os.fsdecode(datos), ruta)
            continue
        else:
            with open(ruta, "wb") as f:
                f.write(datos)
        for k, v in xattr:
            os.setxattr(ruta, k, v)
        if os.geteuid() == 0 and dueno != (0, 0):
            os.chown(ruta, *dueno)
        os.chmod(ruta, modo)


def _resumen_sqlite(dir_, nombre):
    """A database compared by its tables: its bytes change with every time
    it records, and a change that did not complete may be recorded as not
    applied or not at all."""
    tmp = tempfile.mkdtemp(prefix="sqlite-")
    try:
        for suf in ("", "-wal"):
            if os.path.exists(os.path.join(dir_, nombre + suf)):
                shutil.copy(os.path.join(dir_, nombre + suf), os.path.join(tmp, "b" + suf))
        con = sqlite3.connect(os.path.join(tmp, "b"))
        try:
            tablas = [r[0] for r in con.execute(
                "select name from sqlite_master where type='table' order by name")]
            return tuple(tablas)
        finally:
            con.close()
    except sqlite3.Error as e:
        return ("unreadable", str(e))
    finally:
        shutil.rmtree(tmp)


_integridad = {}


def Integridad(foto):
    """The faults of the SQLite databases of a state (kept by their bytes:
    many states share them)."""
    fallos = []
    bases, _ = _familia_sqlite(foto)
    for b in sorted(bases):
        clave = hashlib.sha256(repr((_contenido(foto, b), _contenido(foto, b + "-wal"))).encode()).digest()
        if clave not in _integridad:
            _integridad[clave] = _Integridad(foto, b)
        fallos += _integridad[clave]
    return fallos


def _Integridad(foto, b):
    fallos = []
    tmp = tempfile.mkdtemp(prefix="sqlite-")
    try:
        for suf in ("", "-wal"):
            d = _contenido(foto, b + suf)
            if d is not None:
                with open(os.path.join(tmp, "b" + suf), "wb") as f:
                    f.write(d)
        con = sqlite3.connect(os.path.join(tmp, "b"))
        try:
            r = con.execute("pragma integrity_check").fetchall()
        finally:
            con.close()
        if r != [("ok",)]:
            fallos.append(f"{b}: integrity check says {r[:3]}")
    except sqlite3.Error as e:
        fallos.append(f"{b}: {e}")
    finally:
        shutil.rmtree(tmp)
    return fallos


class Orden:
    """A command as recorded: its folder before (B) and after (A), as
    states."""

    def __init__(self, nombre, antes, despues):
        self.nombre, self.antes, self.despues = nombre, antes, despues


def Afirma(foto, orden):
    """The folder the state claims to be (B or A), or None."""
    dat = _stock(foto, DAT)
    if dat is not None and dat == _stock(orden.despues, DAT):
        return orden.despues
    if dat is not None and dat == _stock(orden.antes, DAT):
        return orden.antes
    return None


def Promesa(foto, orden):
    """The faults of a crash state against the promise: (kind, detail)."""
    B, A = orden.antes, orden.despues
    fallos = []
    afirma = Afirma(foto, orden)
    if afirma is None:
        fallos.append(("Almacen.dat neither the old nor the new stock",
                       "missing" if foto.Fichero(DAT) is None else "other bytes or tag"))
    stocks = {_contenido(f, n) for f in (A, B) for n in (DAT, BAK)} - {None}
    bak = _contenido(foto, BAK)
    if afirma is B:
        if bak != _contenido(B, BAK):
            fallos.append(("Almacen.bak changed while the stock is the old one",
                           "missing" if bak is None else ""))
    elif afirma is A:
        guardado = _contenido(A, BAK)
        otro = any(e[2] == guardado for e in foto.entradas if e[0] != BAK and e[1] == "f")
        if bak != guardado and not (bak == _contenido(B, BAK) and otro):
            fallos.append(("Almacen.bak not the stock the new one started from",
                           "missing" if bak is None else ""))
    elif bak is not None and bak not in stocks:
        fallos.append(("Almacen.bak not a whole earlier stock", ""))
    _, fam = _familia_sqlite(foto)
    _, fam_a = _familia_sqlite(A)
    _, fam_b = _familia_sqlite(B)
    fam = fam | fam_a | fam_b
    nombres = {e[0] for e in A.entradas if e[1] == "f"} | {e[0] for e in B.entradas if e[1] == "f"}
    # The files in folders below (a history's kept copies) follow the
    # history, which the next start settles: the recovery side checks them.
    for n in sorted(x for x in nombres - {DAT, BAK} - fam if "/" not in x):
        va, vb, vf = _contenido(A, n), _contenido(B, n), _contenido(foto, n)
        if va == vb:
            continue
        if n == IMPRESORA:
            if afirma is A and vf != va:
                fallos.append(("printer file without every letter of the new stock's run", n))
            elif vb is not None and (vf is None or not vf.startswith(vb)):
                fallos.append(("printer file lost earlier letters", n))
            continue
        if vf not in (va, vb):
            fallos.append((f"{n} neither old nor new", ""))
        elif afirma is A and vf != va:
            fallos.append((f"{n} not the new one beside the new stock", ""))
    fallos += [("history damaged", f) for f in Integridad(foto)]
    return fallos


def _correr(argv, dir_, teclas):
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "LPT1": IMPRESORA, "HOME": dir_}
    try:
        r = subprocess.run(argv, cwd=dir_, input=teclas, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=env, timeout=ESPERA)
        return r.returncode
    except subprocess.TimeoutExpired:
        return "no end in %d s" % ESPERA


def _normal(dir_, impresora_antes):
    """A folder after a run, for comparison: names, kinds, bytes, modes,
    attribute names, links; a database by its rows; a printer file by the
    letters the run added."""
    from traza import LeerCarpeta
    from modelos import Foto
    foto = Foto(LeerCarpeta(dir_))
    bases, fam = _familia_sqlite(foto)
    r = []
    for nombre, tipo, datos, modo, dueno, xattr, enlace in foto.entradas:
        if nombre in fam and nombre not in bases:
            continue
        if nombre in bases:
            datos = repr(_resumen_sqlite(dir_, nombre)).encode()
        elif nombre == IMPRESORA and datos.startswith(impresora_antes or b""):
            datos = b"added: " + datos[len(impresora_antes or b""):]
        r.append((nombre, tipo, datos, modo, tuple(k for k, _ in xattr), enlace))
    return tuple(r)


class Recuperacion:
    """The recovery side's runs on states, kept by state."""

    def __init__(self, almacen, datos, trabajo):
        self.almacen, self.datos = almacen, datos
        # The states are made in memory, on a tmpfs of their own where root
        # may mount one (not /dev/shm: a printer under /dev is never
        # created): thousands of runs, each with its flushes, would
        # otherwise wait for a disk.
        self.trabajo = os.path.join(trabajo, "memoria")
        os.mkdir(self.trabajo)
        self.montado = False
        if os.geteuid() == 0:
            r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512m", "apagones", self.trabajo],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.montado = r.returncode == 0
            if self.montado:
                prueba = os.path.join(self.trabajo, "prueba")
                open(prueba, "w").close()
                try:
                    os.setxattr(prueba, "user.prueba", b"1")
                except OSError:  # a kernel whose tmpfs keeps no user attributes
                    self.Cerrar()
                    os.mkdir(self.trabajo)
                else:
                    os.remove(prueba)
        self.hechas = {}
        self.cuenta = 0

    def Cerrar(self):
        if self.montado:
            subprocess.run(["umount", self.trabajo], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.montado = False
        shutil.rmtree(self.trabajo, ignore_errors=True)

    def Correr(self, foto, parada=True):
        """comprobar, a start stopped at its first key (when `parada`), and a
        whole run: their exit statuses, the contents left by the stopped
        start, and the folder after the run."""
        clave = (foto.clave, parada)
        if clave in self.hechas:
            return self.hechas[clave]
        dir_ = tempfile.mkdtemp(prefix="estado-", dir=self.trabajo)
        try:
            Materializar(foto, dir_)
            c = _correr([self.datos, "comprobar", "."], dir_, b"")
            p, tras_parada = None, None
            if parada:
                from traza import LeerCarpeta
                from modelos import Foto
                p = _correr([self.almacen], dir_, TECLAS_PARADA)
                tras_parada = {e[2] for e in Foto(LeerCarpeta(dir_)).entradas if e[1] == "f"}
            impresora = _contenido(foto, IMPRESORA)
            e = _correr([self.almacen], dir_, TECLAS_RUN)
            r = (c, p, tras_parada, e, _normal(dir_, impresora))
        finally:
            shutil.rmtree(dir_)
        self.hechas[clave] = r
        self.cuenta += 1
        return r

    def Fallos(self, foto, orden):
        afirma = Afirma(foto, orden)
        if afirma is None:
            return []
        # The stopped start matters where a stock of the folder claimed is
        # held by a name other than its own (a temporary, a link): a
        # clean-up there could delete its only copy.
        propios = {_contenido(foto, DAT), _contenido(foto, BAK)}
        tenia = {x[2] for x in foto.entradas if x[1] == "f" and x[0] not in (DAT, BAK)}
        necesarios = {_contenido(afirma, n) for n in (DAT, BAK)} - {None}
        parada = any(s in tenia and s not in propios for s in necesarios)
        c, p, tras, e, despues = self.Correr(foto, parada)
        c0, p0, _, e0, despues0 = self.Correr(afirma, parada)
        fallos = []
        if c != c0:
            fallos.append(("comprobar gives another exit status", f"{c}, not {c0}"))
        if p != p0:
            fallos.append(("a stopped start gives another exit status", f"{p}, not {p0}"))
        for n in (DAT, BAK):
            s = _contenido(afirma, n)
            if parada and s is not None and s in tenia and s not in propios and s not in tras:
                fallos.append(("the next start deletes the only copy of a stock",
                               f"the {n} of the folder it claims to be"))
        if e != e0:
            fallos.append(("the next run gives another exit status", f"{e}, not {e0}"))
        elif despues != despues0:
            a = {x[0]: x for x in despues}
            b = {x[0]: x for x in despues0}
            distintos = sorted(n for n in set(a) | set(b) if a.get(n) != b.get(n))
            fallos.append(("the next run leaves other files", ", ".join(distintos)))
        return fallos
