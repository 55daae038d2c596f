// The demo's pages in a browser with no network: scripts/demo runs the demo
// board service and catwatch as `make demo` does, and headless Chromium
// opens the page that the demo's page server hands out, with every request
// to a host other than 127.0.0.1 refused. The libraries, the icon-font
// stylesheet and its fonts come from the page server; the page's script
// works with them.

import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {after, before, test} from 'node:test';

import {ARTIFACTS, iconSheetIntegrity, launchBrowser, loadedLibraries, tempDir} from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const SCRIPT = path.resolve(here, '../../scripts/demo');
const BUILD = process.env.CATWATCH_BUILD_DIR || path.resolve(here, '../../build');
const PAGE = 'alpha_cats.html';
const MAIN = 'div.tabs ~ table.sortable';  // the first sortable table
// The addresses that catwatch writes into every page.
const CDN = /<(?:script src|link rel="stylesheet" href)="https:\/\/[^"]+"/g;

let work;
let scratch;  // the demo's TMPDIR
let demo;
let demoExit;
let origin;
let diskPage;
let browser;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts scripts/demo in a process group of its own; resolves with the
// pages' address once the script has printed it and the first page stands
// complete.
async function startDemo() {
  work = tempDir('demo-browser');
  const boards = path.join(work, 'boards.txt');
  // One visit in the test's life: the page holds still while it is read.
  fs.writeFileSync(boards, 'http://alpha.kanore.net/cats/,Cat pictures,20,600\n');
  const out = path.join(work, 'out');
  scratch = path.join(work, 'tmp');
  fs.mkdirSync(scratch);
  demo = spawn('bash', [SCRIPT, '--build', BUILD, '--out', out, '--boards', boards],
               {detached: true, stdio: ['ignore', 'pipe', 'pipe'],
                env: {...process.env, TMPDIR: scratch}});
  let said = '';
  demo.stdout.on('data', (d) => { said += d; });
  demo.stderr.on('data', (d) => { said += d; });
  demoExit = new Promise((resolve) => demo.on('exit', (code, signal) => resolve(signal || code)));
  let ended = null;
  demoExit.then((e) => { ended = e; });
  const file = path.join(out, PAGE);
  for (let i = 0; i < 600 && ended === null; i++) {
    const open = said.match(/demo: open (http:\/\/127\.0\.0\.1:\d+)\/ /);
    if (open && fs.existsSync(file) && fs.readFileSync(file, 'utf8').endsWith('</body></html>')) {
      diskPage = fs.readFileSync(file, 'utf8');
      return open[1];
    }
    await sleep(100);
  }
  throw new Error(`the demo gave no page (exit ${ended})\n${said}`);
}

before(async () => {
  origin = await startDemo();
  fs.mkdirSync(ARTIFACTS, {recursive: true});
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (demo && demo.exitCode === null && demo.signalCode === null) {
    process.kill(-demo.pid, 'SIGTERM');
    await demoExit;
  }
  if (work) fs.rmSync(work, {recursive: true, force: true});
});

// Opens the served page in a fresh context where only 127.0.0.1 answers.
// Records every response from 127.0.0.1, every refused request and every
// error that the page's script threw; fails on a refused request other than
// a thumbnail of the board service.
async function withDemoPage(fn, options = {}) {
  const context = await browser.newContext({viewport: {width: 1280, height: 720}, ...options});
  context.setDefaultTimeout(30000);
  const local = [];
  const refused = [];
  const errors = [];
  await context.route('**/*', (route) => {
    const request = route.request();
    if (new URL(request.url()).hostname === '127.0.0.1') return route.continue();
    refused.push({url: request.url(), type: request.resourceType()});
    return route.abort('blockedbyclient');
  });
  context.on('response', (r) => local.push({url: r.url(), status: r.status(),
                                            type: r.request().resourceType()}));
  context.on('weberror', (e) => errors.push(String(e.error())));
  try {
    const page = await context.newPage();
    await page.goto(`${origin}/`);
    assert.equal(page.url(), `${origin}/${PAGE}`);
    await fn(page, {context, local});
    const others = refused.filter((r) => r.type !== 'image' || !/\.kanore\.net$/.test(new URL(r.url).hostname));
    assert.deepEqual(others, [], 'requests to other hosts besides thumbnails');
    assert.deepEqual(errors, [], 'errors in the page');
  } finally {
    await context.close();
  }
}

test('the served page loads its libraries and icon fonts from 127.0.0.1; the page on disk is untouched', async () => {
  // catwatch's page keeps its public addresses; only the served copy names local ones.
  assert.ok(diskPage.match(CDN).length >= 5, 'the page on disk names the CDNs');
  const served = await (await fetch(`${origin}/${PAGE}`)).text();
  assert.deepEqual(served.match(CDN), null, 'the served page names no CDN');
  assert.equal(served.replaceAll('"/lib/', '"https://'), diskPage);

  // The icon stylesheet's copy is the very file whose hash the page carries.
  const integrity = iconSheetIntegrity();
  assert.ok(served.includes(`integrity="${integrity}"`), 'integrity value of the local copy');

  await withDemoPage(async (page, {local}) => {
    await page.waitForFunction(() => document.body.classList.contains('icons'));
    const loaded = await loadedLibraries(page);
    assert.equal(loaded.jquery, '2.2.4');
    assert.deepEqual([loaded.lazyload, loaded.cookie, loaded.ofi], ['function', 'function', 'function']);
    assert.equal(loaded.iconRules.length, 1);
    assert.ok(loaded.iconRules[0] > 100, 'the icon stylesheet passed its integrity check');

    const libs = local.filter((r) => new URL(r.url).pathname.startsWith('/lib/'));
    assert.ok(libs.every((r) => r.status === 200 && r.url.startsWith(`${origin}/lib/`)),
              JSON.stringify(libs));
    const count = (type) => libs.filter((r) => r.type === type).length;
    assert.equal(count('script'), 4, 'jQuery and its three plug-ins');
    assert.equal(count('stylesheet'), 1);
    assert.ok(count('font') >= 1, 'an icon font');
  });
});

test('options, search, order, heat and kept settings work on the served page', async () => {
  await withDemoPage(async (page, {context}) => {
    assert.equal(await page.isVisible('div.options'), false);
    await page.click('text=設定');
    await page.waitForSelector('div.options', {state: 'visible'});

    // Search: the result table, with no reload of the page.
    const index = JSON.parse(await page.textContent('#json-data'));
    const query = [...Object.values(index)[0]].slice(0, 2).join('');
    const expected = Object.keys(index).filter((id) => index[id].includes(query));
    await page.evaluate(() => { window.__stayed = true; });
    await page.fill('#searchwords', query);
    await page.click('button[type="submit"]');
    await page.waitForSelector('#favorites td.thread');
    const found = await page.$$eval('#favorites td.thread', (cells) => cells.map((c) => c.getAttribute('id-orig')));
    assert.deepEqual(found, expected, `search for ${query}`);
    assert.equal(await page.evaluate(() => window.__stayed), true, 'the search kept the page');
    assert.equal(await page.isChecked('#tab-1'), true);

    // Order most-first, heat on: both at once, and both kept in cookies.
    const replies = () => page.$eval(MAIN, (table) =>
      Array.from(table.querySelectorAll('td.thread'), (c) => Number(c.getAttribute('data-length'))));
    const before = await replies();
    await page.check('input[name="sortOrder"][value="1"]');
    const sorted = await replies();
    assert.deepEqual(sorted, before.slice().sort((a, b) => b - a));
    assert.notDeepEqual(sorted, before, 'the demo board is not in reply order to begin with');
    await page.check('#showheat');
    const heat = () => page.$$eval('td[heatbg]', (cells) => cells.map((c) => c.style.backgroundColor));
    const colours = await heat();
    assert.ok(colours.length > 0 && colours.every((c) => c !== ''), JSON.stringify(colours));

    const cookies = await context.cookies(origin);
    for (const name of ['sortOrder', 'showheat']) {
      assert.equal(cookies.find((c) => c.name === name)?.value, '1', `cookie ${name}`);
    }
    await page.reload();
    assert.equal(await page.isChecked('input[name="sortOrder"][value="1"]'), true);
    assert.equal(await page.isChecked('#showheat'), true);
    assert.deepEqual(await replies(), sorted, 'order applied again after the reload');
    assert.ok((await heat()).every((c) => c !== ''), 'heat applied again after the reload');
  });
});

test('on a phone the served page is laid out at the phone width and reads', async () => {
  await withDemoPage(async (page) => {
    await page.waitForFunction(() => document.querySelector('meta[name="viewport"]'));
    const phone = await page.evaluate((sel) => {
      const cell = document.querySelector(`${sel} td.thread`);
      return {
        innerWidth: window.innerWidth,
        pageWidth: document.documentElement.scrollWidth,
        fontSize: parseFloat(getComputedStyle(cell).fontSize),
      };
    }, MAIN);
    // Without the script's viewport the phone would lay the page out 980 wide.
    assert.equal(phone.innerWidth, 390, JSON.stringify(phone));
    assert.ok(phone.pageWidth <= phone.innerWidth, 'the page itself does not scroll sideways');
    assert.ok(phone.fontSize >= 11, JSON.stringify(phone));
    await page.screenshot({path: path.join(ARTIFACTS, 'demo-phone.png')});
  }, {viewport: {width: 390, height: 844}, deviceScaleFactor: 2, isMobile: true, hasTouch: true});
});

test('stopped by SIGTERM to its group, the demo ends and leaves nothing in its TMPDIR', async () => {
  assert.equal(fs.readdirSync(scratch).length, 1, 'the demo works in a folder of its own');
  process.kill(-demo.pid, 'SIGTERM');
  assert.equal(await demoExit, 143);
  assert.deepEqual(fs.readdirSync(scratch), []);
});
