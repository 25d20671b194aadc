"""The file operations of a recorded run, read from `strace -f -y -xx`.

Every call of the traced set is parsed; a line that cannot be read, or a
call of the set that is not understood, stops the reading with ErrorDeTraza
(a trace that cannot be read is a failure, never a skip). The calls are
replayed on a model of the folder the run was recorded in (its names and
its files, by inode), so that each call becomes operations on inodes that
do not depend on names: what a crash can keep or lose is decided on those.
"""

import os
import re
import stat

# The calls recorded: every call that creates, names, writes, sizes,
# flushes or describes a file, and those that move an offset or copy a
# descriptor, which the writes depend on.
LLAMADAS = (
    "open,openat,openat2,creat,close,dup,dup2,dup3,fcntl,lseek,read,readv,"
    "write,writev,pwrite64,pwritev,pwritev2,copy_file_range,sendfile,"
    "ftruncate,truncate,fallocate,fsync,fdatasync,sync,syncfs,sync_file_range,"
    "rename,renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,"
    "mkdir,mkdirat,rmdir,setxattr,lsetxattr,fsetxattr,removexattr,lremovexattr,"
    "fremovexattr,chmod,fchmod,fchmodat,chown,fchown,lchown,fchownat,umask,"
    "clone,clone3,fork,vfork"
)


class ErrorDeTraza(Exception):
    pass


# ---- Reading the lines --------------------------------------------------------

_LINEA = re.compile(r"^(\d+) +(.*)$")
_LLAMADA = re.compile(r"^([a-z0-9_]+)\((.*)$", re.S)


def _hex(texto):
    """The bytes of a string that -xx printed as \\xNN throughout."""
    if len(texto) % 4:
        raise ValueError("string not in \\xNN form")
    if texto and not re.fullmatch(r"(\\x[0-9a-f]{2})+", texto):
        raise ValueError("string not in \\xNN form")
    return bytes.fromhex(texto.replace("\\x", ""))


def _partir(args):
    """Splits the text between the call's parentheses at its top-level
    commas; returns the arguments and what follows the closing
    parenthesis."""
    partes, actual, nivel, i = [], [], 0, 0
    while i < len(args):
        c = args[i]
        if c == '"':
            fin = args.index('"', i + 1)
            actual.append(args[i:fin + 1])
            i = fin + 1
            if args.startswith("...", i):
                raise ValueError("string cut short (strace -s too small)")
            continue
        if c == "<":
            fin = args.index(">", i)
            actual.append(args[i:fin + 1])
            i = fin + 1
            continue
        if c in "([{":
            nivel += 1
        elif c in ")]}":
            if nivel == 0:
                partes.append("".join(actual).strip())
                return [p for p in partes if p != ""], args[i + 1:]
            nivel -= 1
        elif c == "," and nivel == 0:
            partes.append("".join(actual).strip())
            actual = []
            i += 1
            continue
        actual.append(c)
        i += 1
    raise ValueError("no closing parenthesis")


class Llamada:
    __slots__ = ("pid", "nombre", "args", "ret", "ret_ruta", "error", "linea")

    def __str__(self):
        return self.linea


def _resultado(resto, llamada):
    m = re.match(r"^\s*=\s*(-?\d+|0x[0-9a-f]+|\?)(<[^>]*>)?(?:\s+(E[A-Z0-9]+)\b.*)?(.*)$", resto)
    if not m:
        raise ValueError("no result")
    valor = m.group(1)
    llamada.ret = None if valor == "?" else _num(valor)
    llamada.ret_ruta = _hex(m.group(2)[1:-1]) if m.group(2) else None
    llamada.error = m.group(3)


def Leer(texto):
    """The calls of a trace, unfinished ones joined to their resumption."""
    llamadas, pendientes = [], {}
    for n, linea in enumerate(texto.splitlines(), 1):
        if not linea.strip():
            continue
        m = _LINEA.match(linea)
        if not m:
            raise ErrorDeTraza(f"line {n}: no process number: {linea[:120]}")
        pid, cuerpo = int(m.group(1)), m.group(2)
        if cuerpo.startswith(("+++", "---")):
            continue
        if cuerpo.startswith("<..."):
            r = re.match(r"^<\.\.\. ([a-z0-9_]+) resumed>(.*)$", cuerpo)
            if not r or pid not in pendientes:
                raise ErrorDeTraza(f"line {n}: a resumption with nothing to resume: {linea[:120]}")
            nombre, inicio = pendientes.pop(pid)
            if nombre != r.group(1):
                raise ErrorDeTraza(f"line {n}: resumes {r.group(1)}, not {nombre}")
            cuerpo = inicio + r.group(2)
        elif cuerpo.endswith("<unfinished ...>"):
            r = _LLAMADA.match(cuerpo)
            if not r:
                raise ErrorDeTraza(f"line {n}: not a call: {linea[:120]}")
            pendientes[pid] = (r.group(1), cuerpo[: -len("<unfinished ...>")].rstrip())
            continue
        r = _LLAMADA.match(cuerpo)
        if not r:
            raise ErrorDeTraza(f"line {n}: not a call: {linea[:120]}")
        ll = Llamada()
        ll.pid, ll.nombre, ll.linea = pid, r.group(1), f"{n}: {linea[:160]}"
        try:
            ll.args, resto = _partir(r.group(2))
            _resultado(resto, ll)
        except ValueError as e:
            raise ErrorDeTraza(f"line {n}: {e}: {linea[:160]}") from None
        llamadas.append(ll)
    # A call left unfinished at the end (a process killed inside it) did
    # nothing that the model needs.
    return llamadas


# ---- The folder as the run saw it -------------------------------------------------


class Nodo:
    """An inode: its kind ('f' file, 'd' folder, 'l' link), its bytes (a file's
    bytes beyond its size are not seen), size, mode, owner, and extended
    attributes."""

    __slots__ = ("tipo", "datos", "tamano", "modo", "uid", "gid", "xattr")

    def __init__(self, tipo, datos=b"", modo=0o644, uid=0, gid=0, xattr=None):
        self.tipo, self.datos, self.tamano = tipo, bytearray(datos), len(datos)
        self.modo, self.uid, self.gid = modo, uid, gid
        self.xattr = dict(xattr or {})

    def copia(self):
        n = Nodo(self.tipo, b"", self.modo, self.uid, self.gid, self.xattr)
        n.datos, n.tamano = bytearray(self.datos), self.tamano
        return n

    def contenido(self):
        d = bytes(self.datos[: self.tamano])
        return d + b"\0" * (self.tamano - len(d))


class Carpeta:
    """Names (paths relative to the folder, '' the folder itself) to inode
    numbers, and the inodes."""

    def __init__(self):
        self.nombres = {"": 0}
        self.nodos = {0: Nodo("d", modo=0o755)}

    def copia(self):
        c = Carpeta()
        c.nombres = dict(self.nombres)
        c.nodos = {k: v.copia() for k, v in self.nodos.items()}
        return c


def LeerCarpeta(raiz):
    """The folder `raiz` as it is on disk (hard links kept as one inode)."""
    c = Carpeta()
    por_ino = {}
    for actual, dirs, ficheros in os.walk(raiz):
        dirs.sort()
        for nombre in sorted(dirs) + sorted(ficheros):
            ruta = os.path.join(actual, nombre)
            rel = os.path.relpath(ruta, raiz)
            st = os.lstat(ruta)
            clave = (st.st_dev, st.st_ino)
            if clave in por_ino:
                c.nombres[rel] = por_ino[clave]
                continue
            ino = len(c.nodos)
            por_ino[clave] = ino
            if stat.S_ISDIR(st.st_mode):
                nodo = Nodo("d")
            elif stat.S_ISLNK(st.st_mode):
                nodo = Nodo("l", os.fsencode(os.readlink(ruta)))
            elif stat.S_ISREG(st.st_mode):
                with open(ruta, "rb") as f:
                    nodo = Nodo("f", f.read())
            else:
                raise ErrorDeTraza(f"{ruta}: neither file, folder nor link")
            nodo.modo, nodo.uid, nodo.gid = stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid
            if nodo.tipo != "l":
                for a in os.listxattr(ruta, follow_symlinks=False):
                    nodo.xattr[a] = os.getxattr(ruta, a, follow_symlinks=False)
            c.nodos[ino] = nodo
            c.nombres[rel] = ino
    return c


# ---- Operations on inodes ---------------------------------------------------------
#
# Each is a tuple whose first item says its kind:
#   ("dir", efectos, carpetas)   names set (efectos: [(name, ino or None)]) in
#                                the folders named (carpetas)
#   ("nuevo", ino, nodo)         an inode that a later "dir" names (its
#                                first state; not a piece of its own)
#   ("datos", ino, offset, bytes, appended)
#   ("tamano", ino, size, appended)
#   ("attr", ino, key, value)    key "modo", "dueno" or "x:NAME" (value None
#                                removes an attribute)
#   ("fsync", ino, datos)        a flush of a file, or of a folder's names;
#                                datos: fdatasync, which flushes the file's
#                                bytes and size only
#   ("sync",)                    everything
# Each operation also carries the number of the call it came from, as its
# last item, for the crash points and the report.


class _Abierto:
    """An open file description: what it names and its offset."""

    __slots__ = ("ino", "pos", "anexar")

    def __init__(self, ino, anexar):
        self.ino, self.pos, self.anexar = ino, 0, anexar


def _num(texto):
    texto = texto.split("<", 1)[0].strip()
    if re.fullmatch(r"0[0-7]+", texto):
        return int(texto, 8)  # a mode, as strace prints it
    return int(texto, 0)


def _cadena(texto):
    t = texto.strip()
    if not (t.startswith('"') and t.endswith('"')):
        raise ValueError(f"not a string: {t[:40]}")
    return _hex(t[1:-1])


def _ruta_fd(texto):
    """The path strace names in fd<path>, or None."""
    m = re.match(r"^(-?\d+|AT_FDCWD)<([^>]*)>$", texto.strip())
    if not m:
        return None
    return os.fsdecode(_hex(m.group(2)))


def _banderas(texto):
    return set(x.strip() for x in texto.split("|"))


class Replay:
    """Replays the calls on the folder recorded in `raiz` (its state before
    the run in `antes`) and gives the operations."""

    def __init__(self, raiz, antes):
        self.raiz = os.path.realpath(raiz)
        self.carpeta = antes.copia()
        self.siguiente = max(self.carpeta.nodos) + 1
        self.fds = {}  # pid -> {fd: _Abierto or None (outside the folder)}
        self.mascara = 0o022
        self.ops = []
        self.principal = None

    # Paths.
    def _rel(self, absoluta):
        a = os.path.normpath(absoluta)
        if a == self.raiz:
            return ""
        if a.startswith(self.raiz + "/"):
            return a[len(self.raiz) + 1:]
        return None

    def _ruta(self, ll, dirfd_txt, ruta_txt):
        ruta = os.fsdecode(_cadena(ruta_txt))
        if ruta.startswith("/"):
            return self._rel(ruta)
        base = _ruta_fd(dirfd_txt) if dirfd_txt is not None else None
        if base is None:
            raise ValueError("a relative path without its folder")
        return self._rel(os.path.join(base, ruta))

    def _cwd(self, ll, ruta_txt):
        # Calls without a dirfd: the cwd is not printed, so a relative path
        # is taken against the folder the run was started in.
        ruta = os.fsdecode(_cadena(ruta_txt))
        return self._rel(ruta if ruta.startswith("/") else os.path.join(self.raiz, ruta))

    def _tabla(self, pid):
        if pid not in self.fds:
            self.fds[pid] = dict(self.fds.get(self.principal, {}))
        return self.fds[pid]

    def _fd(self, ll, texto):
        fd = _num(texto)
        tabla = self._tabla(ll.pid)
        if fd in tabla:
            return tabla[fd]
        # Opened before the trace began (the standard streams) or outside
        # the model: only a path inside the folder matters.
        ruta = _ruta_fd(texto)
        if ruta is not None and self._rel(ruta) is not None:
            raise ValueError(f"descriptor {fd} of the folder was never seen opened")
        return None

    def _op(self, n, *op):
        self.ops.append(op + (n,))

    def _padre(self, rel):
        return os.path.dirname(rel)

    def _nombrar(self, n, efectos):
        carpetas = sorted(set(self._padre(r) for r, _ in efectos))
        for r, ino in efectos:
            if ino is None:
                self.carpeta.nombres.pop(r, None)
            else:
                self.carpeta.nombres[r] = ino
        self._op(n, "dir", tuple(efectos), tuple(carpetas))

    def _crear(self, n, rel, tipo, modo, datos=b""):
        ino = self.siguiente
        self.siguiente += 1
        nodo = Nodo(tipo, datos, modo & ~self.mascara & 0o7777)
        self.carpeta.nodos[ino] = nodo
        self._op(n, "nuevo", ino, nodo.copia())
        self._nombrar(n, [(rel, ino)])
        return ino

    def _escribir(self, n, ino, pos, datos):
        nodo = self.carpeta.nodos[ino]
        fin = pos + len(datos)
        if fin > nodo.tamano:
            self._op(n, "tamano", ino, fin, True)
        # One piece per 512-byte sector of the file that the write touches;
        # a sector that reaches past the old size is appended.
        p = pos
        while p < fin:
            corte = min(fin, (p // 512 + 1) * 512)
            self._op(n, "datos", ino, p, bytes(datos[p - pos: corte - pos]), corte > nodo.tamano)
            p = corte
        if len(nodo.datos) < fin:
            nodo.datos.extend(b"\0" * (fin - len(nodo.datos)))
        nodo.datos[pos:fin] = datos
        nodo.tamano = max(nodo.tamano, fin)

    def _truncar(self, n, ino, tam):
        nodo = self.carpeta.nodos[ino]
        if tam != nodo.tamano:
            self._op(n, "tamano", ino, tam, False)
            del nodo.datos[tam:]
            nodo.tamano = tam

    def Llamadas(self, llamadas):
        for n, ll in enumerate(llamadas):
            if self.principal is None:
                self.principal = ll.pid
            try:
                self._llamada(n, ll)
            except (ValueError, KeyError, IndexError) as e:
                raise ErrorDeTraza(f"call {ll}: {e}") from None
        return self.ops

    def _llamada(self, n, ll):
        a, nombre = ll.args, ll.nombre
        if nombre in ("clone", "clone3", "fork", "vfork"):
            if ll.ret is not None and ll.ret > 0:
                self.fds[ll.ret] = dict(self._tabla(ll.pid))
            return
        if nombre == "umask":
            self.mascara = _num(a[0])
            return
        if ll.ret is None or ll.ret < 0:
            return  # a call that failed changed nothing
        tabla = self._tabla(ll.pid)
        if nombre in ("open", "openat", "creat", "openat2"):
            if nombre == "open":
                rel, banderas, modo = self._cwd(ll, a[0]), _banderas(a[1]), a[2] if len(a) > 2 else "0"
            elif nombre == "creat":
                rel, banderas, modo = self._cwd(ll, a[0]), {"O_CREAT", "O_WRONLY", "O_TRUNC"}, a[1]
            elif nombre == "openat":
                rel, banderas, modo = self._ruta(ll, a[0], a[1]), _banderas(a[2]), a[3] if len(a) > 3 else "0"
            else:
                m = re.search(r"flags=([A-Z_|0-9]+)", a[2])
                mm = re.search(r"mode=(0[0-7]*)", a[2])
                rel, banderas, modo = self._ruta(ll, a[0], a[1]), _banderas(m.group(1)), mm.group(1) if mm else "0"
            if rel is None:
                tabla[ll.ret] = None
                return
            ino = self.carpeta.nombres.get(rel)
            if ino is None:
                if "O_CREAT" not in banderas and "O_TMPFILE" not in banderas:
                    raise ValueError(f"{rel} opened but not in the folder")
                ino = self._crear(n, rel, "f", int(modo, 8))
            elif "O_TRUNC" in banderas and self.carpeta.nodos[ino].tipo == "f":
                self._truncar(n, ino, 0)
            tabla[ll.ret] = _Abierto(ino, "O_APPEND" in banderas)
            return
        if nombre == "close":
            tabla.pop(_num(a[0]), None)
            return
        if nombre in ("dup", "dup2", "dup3"):
            tabla[ll.ret] = self._fd(ll, a[0])
            return
        if nombre == "fcntl":
            orden = a[1]
            if orden.startswith("F_DUPFD"):
                tabla[ll.ret] = self._fd(ll, a[0])
            elif orden == "F_SETFL":
                f = self._fd(ll, a[0])
                if f is not None:
                    f.anexar = "O_APPEND" in _banderas(a[2])
            return
        if nombre == "lseek":
            f = self._fd(ll, a[0])
            if f is not None:
                f.pos = ll.ret
            return
        if nombre in ("read", "readv"):
            f = self._fd(ll, a[0])
            if f is not None:
                f.pos += ll.ret
            return
        if nombre in ("write", "writev", "pwrite64", "pwritev", "pwritev2"):
            f = self._fd(ll, a[0])
            if f is None:
                return
            if nombre in ("write", "pwrite64"):
                datos = _cadena(a[1])
            else:
                datos = b"".join(_hex(x) for x in re.findall(r'iov_base="([^"]*)"', a[1]))
            if len(datos) < ll.ret:
                raise ValueError("written bytes cut short (strace -s too small)")
            datos = datos[: ll.ret]
            if nombre in ("pwrite64", "pwritev", "pwritev2"):
                pos = _num(a[3])
            else:
                pos = self.carpeta.nodos[f.ino].tamano if f.anexar else f.pos
                f.pos = pos + len(datos)
            self._escribir(n, f.ino, pos, datos)
            return
        if nombre in ("copy_file_range", "sendfile"):
            if nombre == "sendfile":
                salida, entrada, pos_e, pos_s = self._fd(ll, a[0]), self._fd(ll, a[1]), a[2], "NULL"
            else:
                entrada, pos_e, salida, pos_s = self._fd(ll, a[0]), a[1], self._fd(ll, a[2]), a[3]
            if salida is None:
                return
            if entrada is None:
                raise ValueError("a copy into the folder from outside it")
            # An offset given by pointer prints as [before => after].
            de = entrada.pos if pos_e == "NULL" else int(pos_e.strip("[]").split("=>")[0])
            datos = self.carpeta.nodos[entrada.ino].contenido()[de: de + ll.ret]
            if pos_e == "NULL":
                entrada.pos += ll.ret
            if pos_s == "NULL":
                pos = salida.pos
                salida.pos += ll.ret
            else:
                pos = int(pos_s.strip("[]").split("=>")[0])
            self._escribir(n, salida.ino, pos, datos)
            return
        if nombre in ("ftruncate", "truncate", "fallocate"):
            if nombre == "truncate":
                rel = self._cwd(ll, a[0])
                if rel is None:
                    return
                ino = self.carpeta.nombres[rel]
            else:
                f = self._fd(ll, a[0])
                if f is None:
                    return
                ino = f.ino
            if nombre == "fallocate":
                if a[1] != "0":
                    raise ValueError("fallocate with a mode")
                tam = _num(a[2]) + _num(a[3])
                if tam > self.carpeta.nodos[ino].tamano:
                    self._truncar(n, ino, tam)
            else:
                self._truncar(n, ino, _num(a[1]))
            return
        if nombre in ("fsync", "fdatasync", "sync_file_range"):
            f = self._fd(ll, a[0])
            if f is not None:
                if nombre == "sync_file_range":
                    raise ValueError("sync_file_range promises nothing after a power cut")
                self._op(n, "fsync", f.ino, nombre == "fdatasync")
            return
        if nombre in ("sync", "syncfs"):
            self._op(n, "sync")
            return
        if nombre in ("rename", "renameat", "renameat2"):
            if nombre == "rename":
                de, a_ = self._cwd(ll, a[0]), self._cwd(ll, a[1])
                banderas = set()
            else:
                de, a_ = self._ruta(ll, a[0], a[1]), self._ruta(ll, a[2], a[3])
                banderas = _banderas(a[4]) if nombre == "renameat2" else set()
            if de is None and a_ is None:
                return
            if de is None or a_ is None:
                raise ValueError("a rename into or out of the folder")
            i_de, i_a = self.carpeta.nombres[de], self.carpeta.nombres.get(a_)
            if "RENAME_EXCHANGE" in banderas:
                self._nombrar(n, [(a_, i_de), (de, i_a)])
            elif i_de != i_a:
                self._mover_debajo(de, a_)
                self._nombrar(n, [(a_, i_de), (de, None)])
            return
        if nombre in ("link", "linkat"):
            if nombre == "link":
                de, a_ = self._cwd(ll, a[0]), self._cwd(ll, a[1])
            else:
                de, a_ = self._ruta(ll, a[0], a[1]), self._ruta(ll, a[2], a[3])
            if a_ is None:
                return
            self._nombrar(n, [(a_, self.carpeta.nombres[de])])
            return
        if nombre in ("symlink", "symlinkat"):
            destino = _cadena(a[0])
            rel = self._cwd(ll, a[1]) if nombre == "symlink" else self._ruta(ll, a[1], a[2])
            if rel is not None:
                self._crear(n, rel, "l", 0o777 | self.mascara, destino)
            return
        if nombre in ("unlink", "unlinkat", "rmdir"):
            rel = self._cwd(ll, a[0]) if nombre != "unlinkat" else self._ruta(ll, a[0], a[1])
            if rel is not None:
                self._nombrar(n, [(rel, None)])
            return
        if nombre in ("mkdir", "mkdirat"):
            rel, modo = (self._cwd(ll, a[0]), a[1]) if nombre == "mkdir" else (self._ruta(ll, a[0], a[1]), a[2])
            if rel is not None:
                self._crear(n, rel, "d", int(modo, 8))
            return
        if nombre in ("setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr"):
            ino = self._ino_de(ll, nombre.startswith("f"), a[0])
            if ino is None:
                return
            clave = "x:" + os.fsdecode(_cadena(a[1]))
            valor = _cadena(a[2])[: _num(a[3])] if "setxattr" in nombre else None
            self._attr(n, ino, clave, valor)
            return
        if nombre in ("chmod", "fchmod", "fchmodat"):
            if nombre == "fchmodat":
                rel = self._ruta(ll, a[0], a[1])
                ino = None if rel is None else self.carpeta.nombres[rel]
                modo = a[2]
            else:
                ino = self._ino_de(ll, nombre == "fchmod", a[0])
                modo = a[1]
            if ino is not None:
                self._attr(n, ino, "modo", int(modo, 8) & 0o7777)
            return
        if nombre in ("chown", "fchown", "lchown", "fchownat"):
            if nombre == "fchownat":
                rel = self._ruta(ll, a[0], a[1])
                ino = None if rel is None else self.carpeta.nombres[rel]
                uid, gid = a[2], a[3]
            else:
                ino = self._ino_de(ll, nombre == "fchown", a[0])
                uid, gid = a[1], a[2]
            if ino is not None:
                nodo = self.carpeta.nodos[ino]
                u, g = int(uid), int(gid)
                self._attr(n, ino, "dueno", (nodo.uid if u == -1 else u, nodo.gid if g == -1 else g))
            return
        raise ValueError(f"the call {nombre} is not understood")

    def _mover_debajo(self, de, a_):
        # A folder renamed takes the names under it along.
        prefijo = de + "/"
        for r in [r for r in self.carpeta.nombres if r.startswith(prefijo)]:
            self.carpeta.nombres[a_ + "/" + r[len(prefijo):]] = self.carpeta.nombres.pop(r)

    def _ino_de(self, ll, por_fd, texto):
        if por_fd:
            f = self._fd(ll, texto)
            return None if f is None else f.ino
        rel = self._cwd(ll, texto)
        return None if rel is None else self.carpeta.nombres[rel]

    def _attr(self, n, ino, clave, valor):
        nodo = self.carpeta.nodos[ino]
        Aplicar_attr(nodo, clave, valor)
        self._op(n, "attr", ino, clave, valor)


def Aplicar_attr(nodo, clave, valor):
    if clave == "modo":
        nodo.modo = valor
    elif clave == "dueno":
        nodo.uid, nodo.gid = valor
    elif valor is None:
        nodo.xattr.pop(clave[2:], None)
    else:
        nodo.xattr[clave[2:]] = valor


def Operaciones(texto, raiz, antes):
    """The operations of the trace `texto` of a run in `raiz`, whose folder
    before the run was `antes` (a Carpeta)."""
    return Replay(raiz, antes).Llamadas(Leer(texto))
