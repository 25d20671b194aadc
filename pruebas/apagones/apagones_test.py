"""The explorer's reader and models on small hand-made traces."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import modelos  # noqa: E402
import traza  # noqa: E402

RAIZ = "/c"


def x(texto):
    return "".join(f"\\x{b:02x}" for b in texto.encode())


def fd(n, ruta):
    return f"{n}<{x(ruta)}>"


def cwd():
    return f"AT_FDCWD<{x(RAIZ)}>"


# A replace without the folder's flush: a temporary written and flushed,
# then renamed over the old file.
REEMPLAZO = "\n".join([
    f'1 openat({cwd()}, "{x(".t")}", O_RDWR|O_CREAT|O_EXCL, 0600) = {fd(3, "/c/.t")}',
    f'1 write({fd(3, "/c/.t")}, "{x("nuevo")}", 5) = 5',
    f'1 fsync({fd(3, "/c/.t")}) = 0',
    f'1 close({fd(3, "/c/.t")}) = 0',
    f'1 rename("{x(".t")}", "{x("f")}") = 0',
    "1 +++ exited with 0 +++",
])


def carpeta_con_f():
    d = tempfile.mkdtemp()
    with open(os.path.join(d, "f"), "wb") as f:
        f.write(b"viejo")
    c = traza.LeerCarpeta(d)
    os.remove(os.path.join(d, "f"))
    os.rmdir(d)
    return c


def contenidos(ops, antes, modelo):
    """The contents of f over every crash state of a model."""
    esc = modelos.Escenario(ops, antes, modelo)
    vistos = set()
    for punto in esc.Puntos():
        for piezas, _ in esc.Conjuntos(punto, limite=None):
            e = esc.Estado(piezas).Fichero("f")
            vistos.add(None if e is None else e[2])
    return vistos


class Lector(unittest.TestCase):
    def test_una_traza_que_no_se_lee_es_un_fallo(self):
        malas = {
            "an unknown call of the set": f"1 fsync({fd(3, '/c/f')}) = 0\n1 mknodat(3, 0) = 0",
            "a string cut short": f'1 openat({cwd()}, "{x("f")}"..., O_RDONLY) = 3',
            "no result": f'1 unlink("{x("f")}")',
            "no process number": f'unlink("{x("f")}") = 0',
            "a resumption of another call": f'1 unlink("{x("f")}" <unfinished ...>\n1 <... rename resumed>) = 0',
            "a descriptor of the folder never opened": f'1 write({fd(7, "/c/f")}, "{x("a")}", 1) = 1',
            "a printable string, not -xx": '1 unlink("f") = 0',
        }
        for caso, texto in malas.items():
            with self.subTest(caso):
                with self.assertRaises(traza.ErrorDeTraza):
                    traza.Operaciones(texto, RAIZ, carpeta_con_f())

    def test_llamadas_partidas_y_fallidas(self):
        texto = "\n".join([
            f'1 openat({cwd()}, "{x("g")}", O_WRONLY|O_CREAT|O_APPEND, 0666 <unfinished ...>',
            f'2 unlink("{x("nada")}") = -1 ENOENT (No such file or directory)',
            f"1 <... openat resumed>) = {fd(3, '/c/g')}",
            f'1 write({fd(3, "/c/g")}, "{x("ab")}", 2) = 2',
            f'1 renameat2({cwd()}, "{x("f")}", {cwd()}, "{x("g")}", RENAME_EXCHANGE) = -1 EINVAL '
            "(Invalid argument) (INJECTED)",
        ])
        rep = traza.Replay(RAIZ, carpeta_con_f())
        ops = rep.Llamadas(traza.Leer(texto))
        self.assertEqual([op[0] for op in ops], ["nuevo", "dir", "tamano", "datos"])
        nodo = rep.carpeta.nodos[rep.carpeta.nombres["g"]]
        self.assertEqual((nodo.contenido(), nodo.modo), (b"ab", 0o644))


class Modelos(unittest.TestCase):
    def test_un_reemplazo_sin_flush_de_la_carpeta(self):
        ops = traza.Operaciones(REEMPLAZO, RAIZ, carpeta_con_f())
        # The rename may be lost, never the flushed bytes behind it.
        for modelo in modelos.MODELOS:
            with self.subTest(modelo):
                self.assertEqual(contenidos(ops, carpeta_con_f(), modelo), {b"viejo", b"nuevo"})

    def test_sin_flush_del_temporal(self):
        ops = [op for op in traza.Operaciones(REEMPLAZO, RAIZ, carpeta_con_f()) if op[0] != "fsync"]
        esperado = {
            # The rename is in the journal after the write, but the append
            # rides on its own writeback: an empty file can take the name.
            "ordered": {b"viejo", b"nuevo", b""},
            "weak": {b"viejo", b"nuevo", b"", b"\0" * 5},
            "unordered": {b"viejo", b"nuevo", b"", b"\0" * 5},
        }
        for modelo, vistos in esperado.items():
            with self.subTest(modelo):
                self.assertEqual(contenidos(ops, carpeta_con_f(), modelo), vistos)

    def test_familia_acotada(self):
        # Beyond the exhaustive bound: prefixes, prefixes with the later
        # sizes, one piece missing.
        ops = [("tamano", 1, 512 * (i + 1), True, i) if i % 2 == 0 else ("datos", 1, 0, b"", True, i)
               for i in range(12)]
        piezas, _, _ = modelos.Piezas(ops)
        familia = modelos._subconjuntos(piezas, datos=True)
        self.assertEqual(len(familia), len(set(familia)))
        self.assertIn(tuple(piezas), familia)
        self.assertIn((), familia)
        self.assertIn(tuple(p for p in piezas if p.tipo == "tamano"), familia)
        self.assertIn(tuple(piezas[1:]), familia)
        self.assertLess(len(familia), 3 * len(piezas) + 3)


if __name__ == "__main__":
    unittest.main()
