// Shared pieces of the browser tests: a fake image board service that the
// program reaches as its HTTP proxy, runs of the real binary, a static server
// for the output directory, and headless Chromium with every request answered
// on this machine (library CDNs from the npm copies, thumbnails from a small
// generated image). A request to any other address is refused and recorded.

import {spawn} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import zlib from 'node:zlib';

import iconv from 'iconv-lite';
import {chromium} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = path.join(here, 'node_modules');

export const BINARY = process.env.CATWATCH_BINARY || path.resolve(here, '../../build/catwatch');
export const RESOURCES = path.resolve(here, '../../resources');
export const ARTIFACTS =
  process.env.CATWATCH_ARTIFACTS || path.join(os.tmpdir(), 'catwatch-browser-artifacts');
export const SERVICE_DOMAIN = 'kanore.net';

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `catwatch-${prefix}-`));
}

// ---- Catalogs

// One catalog cell in the service's grammar. The text is HTML as the service
// writes it (character references allowed); the thumbnail's file name holds
// the creation time in milliseconds.
function catalogCell(board, t) {
  const thumb = t.created === undefined ? '' :
    `<img src='/${board}/thumb/${t.created * 1000 + (t.number % 1000)}.png'>`;
  return `<td><a href='res/${t.number}.html'>${thumb}</a><br><small>${t.text}</small>` +
    `<br><font size=2>${t.replies}</font></td>`;
}

// The catalog page in CP932, twelve cells to a row like the service's own.
export function catalogBytes(board, threads) {
  const rows = [];
  for (let i = 0; i < threads.length; i += 12) {
    rows.push('<tr>' + threads.slice(i, i + 12).map((t) => catalogCell(board, t)).join('') +
              '</tr>');
  }
  const html = '<html><head><meta http-equiv="Content-Type" content="text/html; charset=Shift_JIS">' +
    `<title>catalog</title></head><body><table border=1 align=center>${rows.join('\n')}</table>` +
    '</body></html>';
  const bytes = iconv.encode(html, 'cp932');
  if (iconv.decode(bytes, 'cp932') !== html) throw new Error('catalog text outside CP932');
  return bytes;
}

// ---- Fake service: the program's HTTP proxy for http://SERVER.kanore.net/

export async function startService() {
  const catalogs = new Map();  // "server/board" -> CP932 bytes
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    let url;
    try {
      url = new URL(req.url, `http://${req.headers.host}`);
    } catch {
      res.writeHead(400).end();
      return;
    }
    const host = url.hostname.match(/^([a-z0-9]+)\.kanore\.net$/);
    const parts = url.pathname.split('/');
    const body = host && parts.length === 3 && parts[2] === 'kanore.php' &&
      url.searchParams.get('mode') === 'cat' && catalogs.get(`${host[1]}/${parts[1]}`);
    if (req.method === 'GET' && body) {
      res.writeHead(200, {'Content-Type': 'text/html; charset=Shift_JIS',
                          'Content-Length': body.length});
      res.end(body);
      return;
    }
    res.writeHead(404, {'Content-Type': 'text/plain'}).end('not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    requests,
    setCatalog(serverName, board, threads) {
      catalogs.set(`${serverName}/${board}`, catalogBytes(board, threads));
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// ---- Runs of the binary

function programEnv(service) {
  const env = {...process.env, http_proxy: `http://127.0.0.1:${service.port}`, TZ: 'UTC'};
  for (const name of ['no_proxy', 'NO_PROXY', 'HTTP_PROXY', 'https_proxy', 'HTTPS_PROXY',
                      'all_proxy', 'ALL_PROXY']) {
    delete env[name];
  }
  return env;
}

function collect(child) {
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  child.stdout.on('data', () => {});
  return () => stderr;
}

// Single run: `catwatch SERVER BOARD -o DIR`. Returns the page's path.
export async function runSingle(service, serverName, board, outDir) {
  const child = spawn(BINARY, [serverName, board, '-o', outDir], {env: programEnv(service)});
  const stderr = collect(child);
  const code = await new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (c, signal) => resolve(signal || c));
  });
  const page = path.join(outDir, `${serverName}_${board}.html`);
  if (code !== 0 || !fs.existsSync(page)) {
    throw new Error(`catwatch single run gave ${code}, no page ${page}\n${stderr()}`);
  }
  return page;
}

function pageComplete(file) {
  try {
    return fs.readFileSync(file, 'utf8').endsWith('</body></html>');
  } catch {
    return false;
  }
}

// libfaketime, preloaded into the binary itself: the faketime wrapper would
// stand between the test and the binary, and stopping the wrapper leaves the
// binary running.
function libfaketime() {
  const dirs = ['/usr/lib/faketime', ...fs.readdirSync('/usr/lib').map((d) => `/usr/lib/${d}/faketime`)];
  const found = dirs.map((d) => path.join(d, 'libfaketime.so.1')).find((f) => fs.existsSync(f));
  if (!found) throw new Error('libfaketime not found (Debian package faketime)');
  return found;
}

// Watch mode with the clock starting at `fakeStart` ("YYYY-MM-DD HH:MM:SS",
// UTC) and running on: waits until the page of `serverName`/`board` stands
// complete, then stops the program. Returns the page's path.
export async function runWatch(service, boardsLines, serverName, board, outDir, fakeStart) {
  const work = tempDir('watch');
  const boardsFile = path.join(work, 'boards.txt');
  fs.writeFileSync(boardsFile, boardsLines.join('\n') + '\n');
  const page = path.join(outDir, `${serverName}_${board}.html`);
  const env = {...programEnv(service), LD_PRELOAD: libfaketime(), FAKETIME: `@${fakeStart}`};
  const child = spawn(BINARY, ['-o', outDir, '-b', boardsFile, '-n', path.join(work, 'ngword.txt')],
                      {env});
  const stderr = collect(child);
  let exited = null;
  child.on('exit', (c, signal) => { exited = signal || c; });
  try {
    for (let i = 0; i < 600 && exited === null && !pageComplete(page); i++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    if (!pageComplete(page)) {
      throw new Error(`catwatch watch run wrote no page ${page} (exit ${exited})\n${stderr()}`);
    }
  } finally {
    if (exited === null) {
      const done = new Promise((resolve) => child.on('exit', resolve));
      child.kill('SIGTERM');
      await done;
    }
    fs.rmSync(work, {recursive: true, force: true});
  }
  return page;
}

// The output directory as a deployment has it: pages with resources/ beside.
export function installResources(outDir) {
  fs.cpSync(RESOURCES, path.join(outDir, 'resources'), {recursive: true});
}

// ---- Static server for the output directory

const TYPES = {'.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript',
               '.png': 'image/png'};

export async function serveDir(dir) {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(dir, path.normalize(rel));
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                        'Cache-Control': 'no-store'});
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {origin, url: (name) => `${origin}/${name}`,
          close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); })};
}

// ---- Thumbnails: a small PNG whose colour follows the address

const crcTable = Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

export const THUMB_WIDTH = 100;
export const THUMB_HEIGHT = 75;

export function thumbnailPng(seedText) {
  let h = 0;
  for (const ch of seedText) h = (h * 31 + ch.charCodeAt(0)) >>> 0;
  const [r, g, b] = [64 + (h & 127), 64 + ((h >> 7) & 127), 64 + ((h >> 14) & 127)];
  const w = THUMB_WIDTH;
  const ht = THUMB_HEIGHT;
  const raw = Buffer.alloc((w * 3 + 1) * ht);
  for (let y = 0; y < ht; y++) {
    for (let x = 0; x < w; x++) {
      const o = y * (w * 3 + 1) + 1 + x * 3;
      const light = (x + y) % 20 < 10 ? 0 : 40;
      raw[o] = r + light; raw[o + 1] = g + light; raw[o + 2] = b + light;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(ht, 4);
  ihdr[8] = 8; ihdr[9] = 2;  // 8-bit RGB
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                        pngChunk('IHDR', ihdr), pngChunk('IDAT', zlib.deflateSync(raw)),
                        pngChunk('IEND', Buffer.alloc(0))]);
}

// ---- Library copies for the CDN addresses that a page names

const LIBRARIES = {
  '/ajax/libs/jquery/1.12.4/jquery.min.js': 'jquery-1/dist/jquery.min.js',
  '/ajax/libs/jquery/2.2.4/jquery.min.js': 'jquery/dist/jquery.min.js',
  '/ajax/libs/jquery.lazyload/1.9.1/jquery.lazyload.min.js': 'jquery_lazyload/jquery.lazyload.min.js',
  '/ajax/libs/jquery-cookie/1.4.1/jquery.cookie.min.js': 'jquery.cookie/jquery.cookie.js',
  '/ajax/libs/object-fit-images/3.2.4/ofi.min.js': 'object-fit-images/dist/ofi.min.js',
  '/releases/v5.5.0/css/all.css': '@fortawesome/fontawesome-free/css/all.min.css',
};
const FONT_DIR = '/releases/v5.5.0/webfonts/';
const FONT_FILES = '@fortawesome/fontawesome-free/webfonts';

// Maps every https address that the page's script and stylesheet tags name
// to its local copy. An address of an unknown library is an error: the test
// would otherwise pass with the library missing.
export function cdnMap(html) {
  const map = new Map();
  const fontHosts = new Set();
  for (const m of html.matchAll(/<(?:script src|link rel="stylesheet" href)="(https:[^"]+)"/g)) {
    const url = new URL(m[1]);
    const local = LIBRARIES[url.pathname];
    if (!local) throw new Error(`page names an unknown library ${m[1]}`);
    map.set(url.href, path.join(modules, local));
    if (url.pathname.endsWith('/all.css')) fontHosts.add(url.origin);
  }
  return {map, fontHosts};
}

function localFor(cdn, url) {
  if (cdn.map.has(url.href)) return cdn.map.get(url.href);
  if (cdn.fontHosts.has(url.origin) && url.pathname.startsWith(FONT_DIR)) {
    const name = path.basename(url.pathname);
    const file = path.join(modules, FONT_FILES, name);
    if (fs.existsSync(file)) return file;
  }
  return null;
}

// The subresource-integrity value of the local copy of the icon stylesheet.
export function iconSheetIntegrity() {
  const sheet = fs.readFileSync(path.join(modules, '@fortawesome/fontawesome-free/css/all.min.css'));
  return 'sha384-' + crypto.createHash('sha384').update(sheet).digest('base64');
}

// What of the page's libraries the page in `page` has loaded: the jQuery
// version, the types of the three plug-ins' entry points, and the rule counts
// of the icon stylesheets (a sheet that failed its integrity check has none).
export function loadedLibraries(page) {
  return page.evaluate(() => ({
    jquery: window.jQuery && window.jQuery.fn.jquery,
    lazyload: typeof window.jQuery.fn.lazyload,
    cookie: typeof window.jQuery.cookie,
    ofi: typeof window.objectFitImages,
    iconRules: Array.from(document.styleSheets)
      .filter((s) => s.href && s.href.endsWith('/all.css'))
      .map((s) => s.cssRules.length),
  }));
}

const CONTENT_TYPES = {'.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2',
                       '.woff': 'font/woff', '.ttf': 'font/ttf', '.eot': 'application/vnd.ms-fontobject',
                       '.svg': 'image/svg+xml'};

const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
                        '--no-first-run', '--disable-background-networking',
                        '--disable-component-update', '--disable-sync'];

// Starts headless Chromium. Playwright gives it a fresh temporary
// --user-data-dir, removed when the browser closes. Playwright also turns the
// back-forward cache off; `backForwardCache` leaves it on, as a reader's
// browser has it.
export function launchBrowser({backForwardCache = false} = {}) {
  return chromium.launch({executablePath: '/usr/bin/chromium', headless: true,
                          args: CHROMIUM_FLAGS,
                          ignoreDefaultArgs: backForwardCache ? ['--disable-back-forward-cache'] : []});
}

// A new browser context (own cookies and cache) for `site`, the static
// server, in which the CDN addresses of the page text `html` are answered
// locally. Returns the context and the records of thumbnail requests, of
// refused requests and of errors that the page reported.
export async function openContext(browser, site, html, options = {}) {
  const cdn = cdnMap(html);
  const context = await browser.newContext({
    timezoneId: 'UTC',
    viewport: {width: 1280, height: 720},
    ...options,
  });
  context.setDefaultTimeout(30000);
  const thumbnails = [];
  const refused = [];
  const errors = [];
  await context.route('**/*', async (route) => {
    // Chromium requests some addresses that the URL parser here takes for
    // no address at all (a host with "%20" or a bad "xn--" label): those are
    // refused like any other foreign address.
    let url;
    try {
      url = new URL(route.request().url());
    } catch {
      refused.push(route.request().url());
      return route.abort('blockedbyclient');
    }
    if (url.origin === site.origin) return route.continue();
    const local = localFor(cdn, url);
    if (local) {
      return route.fulfill({
        status: 200, body: fs.readFileSync(local),
        headers: {'Content-Type': CONTENT_TYPES[path.extname(local)] || 'application/octet-stream',
                  'Access-Control-Allow-Origin': '*'},
      });
    }
    const host = url.hostname.match(/^([a-z0-9]+)\.kanore\.net$/);
    if (url.protocol === 'http:' && host) {
      thumbnails.push(url.href);
      return route.fulfill({status: 200, body: thumbnailPng(url.pathname),
                            headers: {'Content-Type': 'image/png'}});
    }
    refused.push(url.href);
    return route.abort('blockedbyclient');
  });
  context.on('weberror', (e) => errors.push(String(e.error())));
  context.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  return {context, thumbnails, refused, errors};
}
