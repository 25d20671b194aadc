// The report in a real browser: Debian's chromium driven by playwright-core.
// Usage: node navegador.mjs INFORME.html PELIGROSO.html SALIDA.pdf CAPTURA.png
// Loads the page from its file, checks that nothing else is fetched, reads
// the totals (against INFORME.html.totales, summed from the rows), checks
// that every chart draws its line or bars (pixels of their colour inside the
// chart's box, in a screenshot), the print style, that a dangerous name is
// text, and prints the page to PDF on A4. Prints each failure; exits 1 on any.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

const [informe, peligroso, pdf, captura] = process.argv.slice(2);
let fallos = 0;
function comprobar(cierto, mensaje) {
  if (!cierto) {
    console.log('FAIL: ' + mensaje);
    ++fallos;
  }
}

const ejecutable = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const perfil = mkdtempSync(join(tmpdir(), 'informe-perfil-'));
const raiz = process.getuid() === 0;
const contexto = await chromium.launchPersistentContext(perfil, {
  executablePath: ejecutable,
  headless: true,
  // playwright adds --no-sandbox unless the sandbox is asked for: only as root.
  chromiumSandbox: !raiz,
  args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
  viewport: { width: 1000, height: 1400 },
});

try {
  // Pixels of a colour in a PNG, counted by a blank page's canvas.
  const lienzo = await contexto.newPage();
  async function pixeles(png, [r, g, b]) {
    return lienzo.evaluate(async ({ datos, r, g, b }) => {
      const imagen = new Image();
      imagen.src = 'data:image/png;base64,' + datos;
      await imagen.decode();
      const c = document.createElement('canvas');
      c.width = imagen.width;
      c.height = imagen.height;
      const g2 = c.getContext('2d');
      g2.drawImage(imagen, 0, 0);
      const p = g2.getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < p.length; i += 4)
        if (Math.abs(p[i] - r) < 12 && Math.abs(p[i + 1] - g) < 12 && Math.abs(p[i + 2] - b) < 12)
          ++n;
      return n;
    }, { datos: png.toString('base64'), r, g, b });
  }

  const pagina = await contexto.newPage();
  const pedidas = [];
  pagina.on('request', (q) => pedidas.push(q.url()));
  const direccion = pathToFileURL(informe).href;
  await pagina.goto(direccion, { waitUntil: 'load' });
  await pagina.waitForTimeout(300);
  comprobar(pedidas.length === 1 && pedidas[0] === direccion,
            'the page fetched more than itself: ' + pedidas.join(' '));

  // The totals, as the page shows them and as the rows add up.
  const esperados = Object.fromEntries(readFileSync(informe + '.totales', 'utf8').trim()
    .split('\n').map((l) => l.split(' ')));
  for (const [nombre, valor] of Object.entries(esperados)) {
    const visto = (await pagina.textContent('#total-' + nombre))?.trim();
    comprobar(visto === valor, `total ${nombre}: the page shows ${visto}, the rows add up to ${valor}`);
  }
  // In Spanish, with the marks of the changes.
  const texto = await pagina.innerText('body');
  comprobar(await pagina.getAttribute('html', 'lang') === 'es', 'the page is not marked Spanish');
  for (const palabra of ['Informe del almacén', 'Totales del periodo', 'Fecha y hora',
                         'aplicado otra vez', 'deshecho (por el cambio 5)', 'no aplicado',
                         'cambio hecho fuera', 'importación', '≤ mínimo',
                         'en su mínimo o por debajo al final del periodo',
                         'Colmado Peña', 'Luis Ibáñez'])
    comprobar(texto.includes(palabra), `the page does not show "${palabra}"`);

  // Each chart draws its line (a product's stock) or its bars (the clients).
  const graficos = await pagina.$$('figure.grafico');
  comprobar(graficos.length === 11, `${graficos.length} charts, not 10 products and the clients'`);
  for (const figura of graficos) {
    const svg = await figura.$('svg');
    const caja = await svg.boundingBox();
    const nombre = (await figura.$eval('figcaption', (e) => e.textContent)).trim();
    comprobar(caja && caja.width > 200 && caja.height > 50, `chart ${nombre}: no box`);
    const barras = await figura.evaluate((e) => e.classList.contains('barras'));
    const color = barras ? [0xb5, 0x46, 0x2e] : [0x1f, 0x5f, 0xa8];
    const n = await pixeles(await svg.screenshot(), color);
    comprobar(n > 100, `chart ${nombre}: ${n} pixels of its ${barras ? 'bars' : 'line'}`);
  }
  await pagina.screenshot({ path: captura, fullPage: true });

  // The print style: a table's header on each page, no chart split.
  const estilo = await pagina.evaluate(() => ({
    cabeceras: [...document.querySelectorAll('thead')].map((e) => getComputedStyle(e).display),
    graficos: [...document.querySelectorAll('figure')].map((e) => getComputedStyle(e).breakInside),
  }));
  comprobar(estilo.cabeceras.length === 3 &&
            estilo.cabeceras.every((d) => d === 'table-header-group'),
            'table headers: ' + estilo.cabeceras.join(' '));
  comprobar(estilo.graficos.every((b) => b === 'avoid'), 'charts: ' + estilo.graficos.join(' '));
  await pagina.emulateMedia({ media: 'print' });
  await pagina.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });

  // Names are text: a product called <script> and a client with quotes.
  const otra = await contexto.newPage();
  await otra.goto(pathToFileURL(peligroso).href, { waitUntil: 'load' });
  const elementos = await otra.evaluate(() =>
    document.querySelectorAll('script, b, td td').length);
  comprobar(elementos === 0, `${elementos} elements made of names`);
  const otro_texto = await otra.innerText('body');
  for (const nombre of ['<script>', '"Tom & Jerry\'s" </td>', '/tmp/<b>carpeta</b>'])
    comprobar(otro_texto.includes(nombre), `the name ${nombre} is not shown as text`);
} finally {
  await contexto.close();
  rmSync(perfil, { recursive: true, force: true });
}
console.log(fallos === 0 ? 'the report passes in chromium' : `${fallos} failure(s)`);
process.exit(fallos === 0 ? 0 : 1);
