"""The disk states a power cut can leave, after each call of a run.

The operations of a run (traza.py) are split into pieces: a folder's name
change, a size change, a 512-byte sector written, an extended attribute, a
mode or owner change. For a crash after each call, a model says which
pieces not yet flushed may have persisted:

  ordered   ext4 with data=ordered: the metadata (names, sizes, attributes)
            persists as one prefix of the journal; a file's appended data
            persists with the size that reveals it, never before the
            metadata ahead of it; data written over a file's old bytes
            persists in order; any flush commits the journal, and the
            flush of a file forces its data too.
  weak      any subset of the pieces not yet flushed, where the flush of a
            file forces that file's pieces and the flush of a folder its
            name changes, which persist in order.
  unordered the same, but name changes persist in any subset.

Where a file (or the names) has up to 10 pieces in doubt every subset is
tried; beyond that a bounded family: every prefix, every prefix with the
later sizes (a tail of zeros), and every set with one piece missing. The
sets multiply across files; beyond LIMITE sets at one crash point a sample
of LIMITE of them is tried, drawn with a fixed seed, and the crash point is
reported.
"""

import hashlib
import itertools
import random

from traza import Aplicar_attr

MODELOS = ("ordered", "weak", "unordered")
EXHAUSTIVO = 10
LIMITE = 64
SEMILLA = 21


class Pieza:
    __slots__ = ("n", "llamada", "tipo", "ino", "op", "atada")

    def __init__(self, n, llamada, tipo, ino, op):
        self.n, self.llamada, self.tipo, self.ino, self.op = n, llamada, tipo, ino, op
        self.atada = None  # ordered: the size piece an appended sector rides on

    @property
    def metadato(self):
        return self.tipo != "datos"

    @property
    def anexo(self):
        """A size that grows by an append: with data=ordered and delayed
        allocation it reaches the journal only when its data is written
        back, not with the journal's next commit."""
        return self.tipo == "tamano" and self.op[3]

    @property
    def diario(self):
        """A piece of the journal: names, attributes, a size cut."""
        return self.metadato and not self.anexo


def Piezas(ops):
    """The pieces of the operations, and the flushes: a list of
    (call, kind, target) with kind "fsync" (a file's inode) or "sync"."""
    piezas, flujos, nuevos = [], [], {}
    ultimo_tamano = {}
    for op in ops:
        tipo, llamada = op[0], op[-1]
        if tipo == "nuevo":
            nuevos[op[1]] = op[2]
            continue
        if tipo in ("fsync", "sync"):
            if tipo == "fsync" and op[2]:
                tipo = "fdatasync"
            flujos.append((llamada, tipo, op[1] if tipo != "sync" else None))
            continue
        ino = None if tipo == "dir" else op[1]
        p = Pieza(len(piezas), llamada, tipo, ino, op)
        if tipo == "tamano":
            ultimo_tamano[ino] = p
        elif tipo == "datos":
            # A sector appended persists with the size piece that reveals it.
            sp = ultimo_tamano.get(ino)
            if op[4] and sp is not None and sp.llamada == llamada:
                p.atada = sp.n
        piezas.append(p)
    return piezas, flujos, nuevos


class Escenario:
    """A run's pieces ready for the crash points of one model."""

    def __init__(self, ops, antes, modelo):
        self.antes, self.modelo = antes, modelo
        self.piezas, self.flujos, self.nuevos = Piezas(ops)
        self.llamadas = sorted(set(op[-1] for op in ops))
        self._durable = self._cuando_durable()

    def _cuando_durable(self):
        """For each piece, the call after which it is on disk for sure."""
        inf = float("inf")
        cuando = [inf] * len(self.piezas)
        # The folder names as the run goes, to know which inode a folder is.
        nombres = dict(self.antes.nombres)
        flujos = sorted(self.flujos, key=lambda f: f[0])
        # Which folder inodes each name change touches, with the names at
        # that point of the run.
        carpetas_ino = {}
        eventos = sorted([(p.llamada, 0, p) for p in self.piezas] + [(f[0], 1, f) for f in flujos],
                         key=lambda e: (e[0], e[1]))
        for _, clase, x in eventos:
            if clase == 0:
                if x.tipo == "dir":
                    carpetas_ino[x.n] = {nombres.get(c) for c in x.op[2]}
                    for r, ino in x.op[1]:
                        if ino is None:
                            nombres.pop(r, None)
                        else:
                            nombres[r] = ino
                continue
            llamada, tipo, ino = x
            for p in self.piezas:
                if p.llamada > llamada or cuando[p.n] != inf:
                    continue
                if tipo == "fdatasync":
                    # The file's bytes and size only; ext4 commits the
                    # journal for it only when the size changed.
                    if p.ino == ino and p.tipo in ("datos", "tamano"):
                        cuando[p.n] = llamada
                    continue
                if self.modelo == "ordered":
                    if p.diario or tipo == "sync" or p.ino == ino:
                        cuando[p.n] = llamada
                elif tipo == "sync":
                    cuando[p.n] = llamada
                elif p.tipo == "dir":
                    if ino in carpetas_ino[p.n]:
                        cuando[p.n] = llamada
                elif p.ino == ino:
                    cuando[p.n] = llamada
        return cuando

    def Puntos(self):
        """The crash points: before the first call, and after each call."""
        return [-1] + self.llamadas

    def Bloques(self, punto):
        """The sets of pieces that may have persisted at a crash point, as
        blocks: (pieces that persisted, groups); each group is a list of
        options (tuples of pieces), and a block's sets are one option of each
        of its groups."""
        dudosas = [p for p in self.piezas if p.llamada <= punto and self._durable[p.n] > punto]
        seguras = tuple(p for p in self.piezas if p.llamada <= punto and self._durable[p.n] <= punto)
        if self.modelo == "ordered":
            # The journal persists as a prefix; each file's appends persist
            # in order, each only with the journal up to it; data written
            # over old bytes persists in order.
            diario = [p for p in dudosas if p.diario]
            unidades, encima = {}, {}
            por_tamano = {}
            for p in dudosas:
                if p.anexo:
                    u = [p]
                    por_tamano[p.n] = u
                    unidades.setdefault(p.ino, []).append(u)
            for p in dudosas:
                if p.tipo != "datos":
                    continue
                if p.atada in por_tamano:
                    por_tamano[p.atada].append(p)
                else:
                    encima.setdefault(p.ino, []).append(p)
            libres = [[tuple(ps[:k]) for k in range(len(ps) + 1)] for ps in encima.values()]
            bloques = []
            for k in range(len(diario) + 1):
                corte = diario[k].n if k < len(diario) else float("inf")
                grupos = []
                for us in unidades.values():
                    antes = [u for u in us if u[0].n < corte]
                    if antes:
                        grupos.append([tuple(p for u in antes[:j] for p in u) for j in range(len(antes) + 1)])
                bloques.append((seguras + tuple(diario[:k]), grupos + libres))
            return bloques
        dirs = [p for p in dudosas if p.tipo == "dir"]
        grupos = []
        if dirs:
            if self.modelo == "weak":
                # In order: the names on disk are a prefix, which reaches at
                # least the last one already flushed.
                ultimo = max((p.n for p in self.piezas if p.tipo == "dir" and p.llamada <= punto
                              and self._durable[p.n] <= punto), default=-1)
                seguras = seguras + tuple(p for p in dirs if p.n < ultimo)
                resto = [p for p in dirs if p.n > ultimo]
                grupos.append([tuple(resto[:k]) for k in range(len(resto) + 1)])
            else:
                grupos.append(_subconjuntos(dirs, datos=False))
        por_ino = {}
        for p in dudosas:
            if p.tipo != "dir":
                por_ino.setdefault(p.ino, []).append(p)
        for ps in por_ino.values():
            grupos.append(_subconjuntos(ps, datos=True))
        return [(seguras, grupos)]

    def Conjuntos(self, punto, limite=LIMITE):
        """The sets of persisted pieces tried at a crash point, each with
        whether the bound was reached there."""
        bloques = self.Bloques(punto)
        tamanos = []
        for _, grupos in bloques:
            t = 1
            for g in grupos:
                t *= len(g)
            tamanos.append(t)
        total = sum(tamanos)
        if limite is None or total <= limite:
            for base, grupos in bloques:
                for elegidas in itertools.product(*grupos):
                    yield base + tuple(p for op in elegidas for p in op), False
            return
        azar = random.Random(f"{SEMILLA}:{self.modelo}:{punto}")
        # Nothing more than what was flushed, everything, and a sample.
        indices = {0, total - 1} | set(azar.sample(range(total), limite - 2))
        for i in sorted(indices):
            for (base, grupos), t in zip(bloques, tamanos):
                if i < t:
                    break
                i -= t
            elegidas = []
            for g in reversed(grupos):
                i, j = divmod(i, len(g))
                elegidas.append(g[j])
            yield base + tuple(p for op in elegidas for p in op), True

    def Estado(self, piezas):
        """The folder after a crash in which exactly `piezas` (and what was
        on disk before the run) persisted."""
        c = self.antes.copia()
        for ino, nodo in self.nuevos.items():
            c.nodos[ino] = nodo.copia()
        for p in sorted(piezas, key=lambda p: p.n):
            op = p.op
            if p.tipo == "dir":
                for r, ino in op[1]:
                    if ino is None:
                        c.nombres.pop(r, None)
                    else:
                        c.nombres[r] = ino
            elif p.tipo == "tamano":
                nodo = c.nodos[p.ino]
                if op[2] < nodo.tamano:
                    del nodo.datos[op[2]:]
                nodo.tamano = op[2]
            elif p.tipo == "datos":
                nodo = c.nodos[p.ino]
                pos, datos = op[2], op[3]
                if len(nodo.datos) < pos + len(datos):
                    nodo.datos.extend(b"\0" * (pos + len(datos) - len(nodo.datos)))
                nodo.datos[pos: pos + len(datos)] = datos
            else:
                Aplicar_attr(c.nodos[p.ino], op[2], op[3])
        return Foto(c)


def _subconjuntos(ps, datos):
    if len(ps) <= EXHAUSTIVO:
        return [tuple(x for x, b in zip(ps, bits) if b)
                for bits in itertools.product((0, 1), repeat=len(ps))]
    familia = {tuple(ps[:k]) for k in range(len(ps) + 1)}
    if datos:
        for k in range(len(ps) + 1):
            familia.add(tuple(ps[:k]) + tuple(p for p in ps[k:] if p.tipo == "tamano"))
    for m in range(len(ps)):
        familia.add(tuple(ps[:m] + ps[m + 1:]))
    return sorted(familia, key=lambda t: [p.n for p in t])


class Foto:
    """A folder's visible state: each name with its kind, bytes, mode,
    owner and attributes, and which names share an inode."""

    __slots__ = ("entradas", "clave")

    def __init__(self, carpeta):
        # Only names whose every folder up to the top is still named are
        # reachable.
        vivos = {}
        for r in sorted(carpeta.nombres):
            # A database's shared-memory index ("-shm") is written through a
            # mapping no trace shows, and holds nothing durable: SQLite
            # builds it anew. It is left out of every state.
            if r == "" or r.endswith("-shm"):
                continue
            padre = r.rsplit("/", 1)[0] if "/" in r else ""
            if padre != "" and padre not in vivos:
                continue
            ino = carpeta.nombres[r]
            if padre != "" and carpeta.nodos[carpeta.nombres[padre]].tipo != "d":
                continue
            vivos[r] = ino
        grupo = {}
        entradas = []
        for r, ino in vivos.items():
            nodo = carpeta.nodos[ino]
            primero = grupo.setdefault(ino, r)
            entradas.append((r, nodo.tipo, nodo.contenido() if nodo.tipo != "d" else b"", nodo.modo,
                             (nodo.uid, nodo.gid), tuple(sorted(nodo.xattr.items())),
                             primero if primero != r else None))
        self.entradas = tuple(entradas)
        h = hashlib.sha256()
        for e in self.entradas:
            h.update(repr((e[0], e[1], hashlib.sha256(e[2]).hexdigest(), e[3], e[4], e[5], e[6])).encode())
        self.clave = h.hexdigest()

    def Fichero(self, nombre):
        for e in self.entradas:
            if e[0] == nombre:
                return e
        return None
