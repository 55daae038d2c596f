// Board pages in a browser: pages written by the real binary from the fake
// service's catalogs, with resources/ beside them, opened in headless
// Chromium. Nothing leaves the machine: every CDN address is answered from
// the npm copies and any other request fails the test.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {SEARCH_TEXTS, busyBoard, threadByKey, threadsWithText} from './boards.mjs';
import {ARTIFACTS, iconSheetIntegrity, installResources, launchBrowser, loadedLibraries, openContext,
        runSingle, runWatch, serveDir, startService, tempDir} from './support.mjs';

const SINGLE = 'alpha_cats.html';   // single run: interval 0, no automatic update
const WATCHED = 'beta_cats.html';  // watch mode, interval 60, clock fixed by faketime
const FAKE_START = '2035-03-01 12:00:00';
const FAKE_START_MS = Date.UTC(2035, 2, 1, 12, 0, 0);

let service;
let browser;
let site;
let outDir;
let singleThreads;
let watchedThreads;
const html = {};

before(async () => {
  service = await startService();
  outDir = tempDir('pages');
  singleThreads = busyBoard(Math.floor(Date.now() / 1000));
  service.setCatalog('alpha', 'cats', singleThreads);
  await runSingle(service, 'alpha', 'cats', outDir);
  watchedThreads = busyBoard(FAKE_START_MS / 1000, {busy: 40, quiet: 6});
  service.setCatalog('beta', 'cats', watchedThreads);
  await runWatch(service, ['http://beta.kanore.net/cats/,Watched board,50,60',
                           'http://alpha.kanore.net/cats/,Resting board,50,0'],
                 'beta', 'cats', outDir, FAKE_START);
  installResources(outDir);
  for (const name of [SINGLE, WATCHED]) html[name] = fs.readFileSync(path.join(outDir, name), 'utf8');
  site = await serveDir(outDir);
  fs.mkdirSync(ARTIFACTS, {recursive: true});
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (site) await site.close();
  if (service) await service.close();
  if (outDir) fs.rmSync(outDir, {recursive: true, force: true});
});

// Opens `name` in a fresh browser context of `on`; `prepare(context)` runs
// before the page loads. Fails when the page refused a request or reported an
// error.
async function withPage(name, fn, {options, prepare, on = browser} = {}) {
  const opened = await openContext(on, site, html[name], options);
  try {
    if (prepare) await prepare(opened.context);
    const page = await opened.context.newPage();
    await page.goto(site.url(name));
    await fn(page, opened);
    assert.deepEqual(opened.refused, [], 'requests to other hosts');
    assert.deepEqual(opened.errors, [], 'errors in the page');
  } finally {
    await opened.context.close();
  }
}

// The thread cells of a table, row by row: thread number, replies, and
// whether the row starts with a time cell.
function tableRows(page, selector) {
  return page.$eval(selector, (table) => Array.from(table.rows, (tr) => ({
    time: tr.cells.length > 0 && /^rowtim/.test(tr.cells[0].className),
    cells: Array.from(tr.querySelectorAll('td.thread'), (td) => ({
      number: Number(td.querySelector('a').getAttribute('href').match(/res\/(\d+)/)[1]),
      replies: Number(td.getAttribute('data-length')),
    })),
  })));
}

const MAIN = 'div.tabs ~ table.sortable';             // the first sortable table
const FEW = 'div.tabs ~ table.sortable:last-of-type';  // the few-replies section

// The options block starts shut, as a reader finds it: open it first. Under
// a paused clock the slide advances only as the test moves the clock.
async function openOptions(page, {pausedClock = false} = {}) {
  await page.click('text=設定');
  if (pausedClock) await page.clock.runFor(1000);
  await page.waitForSelector('div.options', {state: 'visible'});
  await page.waitForFunction(() => !window.jQuery('div.options').is(':animated'));
}

function numbers(rows) {
  return rows.flatMap((r) => r.cells.map((c) => c.number));
}

// The page's clock at the program's start, paused a second later: it moves
// only as the test moves it.
async function pauseClock(context) {
  await context.clock.install({time: FAKE_START_MS});
  await context.clock.pauseAt(FAKE_START_MS + 1000);
}

async function search(page, words) {
  await page.fill('#searchwords', words);
  await page.press('#searchwords', 'Enter');
}

// What a reader sees of the search: the words in the field, the threads in
// the result table and the tab shown.
async function searchState(page) {
  return {
    words: await page.inputValue('#searchwords'),
    results: numbers(await tableRows(page, '#favorites')),
    tab: await page.$eval('input[name="tab-radio"]:checked', (radio) => radio.id),
  };
}

const NO_SEARCH = {words: '', results: [], tab: 'tab-1'};

test('the page loads its libraries and the checked icon stylesheet from local copies', async () => {
  const integrity = iconSheetIntegrity();
  assert.match(html[SINGLE], new RegExp(`integrity="${integrity.replace(/[+/]/g, '\\$&')}"`));
  await withPage(SINGLE, async (page) => {
    const loaded = await loadedLibraries(page);
    assert.deepEqual(loaded, {jquery: '2.2.4', lazyload: 'function', cookie: 'function',
                              ofi: 'function', iconRules: [loaded.iconRules[0]]});
    assert.ok(loaded.iconRules[0] > 100, 'icon stylesheet passed its integrity check');
    await page.waitForFunction(() => document.body.classList.contains('icons'));
  });
});

test('tabs show one block at a time, the search result first', async () => {
  await withPage(SINGLE, async (page) => {
    const shown = () => page.$$eval('.tab-content', (blocks) =>
      blocks.filter((b) => getComputedStyle(b).display !== 'none').map((b) => b.classList[1]));
    assert.deepEqual(await shown(), ['tab-1-content']);
    await page.click('label[for="tab-2"]');
    assert.deepEqual(await shown(), ['tab-2-content']);
    assert.ok(await page.isVisible('.tab-2-content td.thread'));
    await page.click('label[for="tab-3"]');
    assert.deepEqual(await shown(), ['tab-3-content']);
    await page.click('label[for="tab-1"]');
    assert.deepEqual(await shown(), ['tab-1-content']);
  });
});

test('search folds the query as the program folds texts and copies the matching cells', async () => {
  const t = singleThreads;
  const k = (key) => threadByKey(t, key);
  const desc = (...n) => n.sort((a, b) => b - a);
  const glassKana = desc(k('halfKana'), k('fullKana'));
  const glassLatin = desc(k('fullAscii'), k('capitals'));
  const cases = [
    {q: 'ガラスビーズ', want: glassKana},
    {q: 'ｶﾞﾗｽﾋﾞｰｽﾞ', want: glassKana},
    {q: 'glass', want: glassLatin},
    {q: 'ＧＬＡＳＳ', want: glassLatin},
    {q: 'GlaSs', want: glassLatin},
    {q: 'ｶﾞﾗｽﾋﾞｰｽﾞ　新作', want: [k('halfKana')]},   // an ideographic space parts words too
    {q: '  ガラスビーズ   再入荷 ', want: [k('fullKana')]},
    {q: 'glass 新作', want: []},                  // every word must occur
    {q: 'ヴァイオリン', want: [k('vu')]},
    {q: 'ｳﾞｧｲｵﾘﾝ', want: [k('vu')]},
    {q: 'ﾊﾟﾝ作り', want: [k('pa')]},
    {q: 'パン作り', want: [k('pa')]},
    {q: 'ｦﾞの', want: [k('wo')]},
    {q: 'ヲ゛', want: [k('wo')]},
    {q: 'ヺ', want: []},                          // wo never takes the mark
    {q: '<b>', want: [k('marks')]},
    {q: '&"引用"', want: [k('marks')]},
    {q: "'x'", want: [k('marks')]},
    {q: 'C:\\TEMP', want: [k('marks')]},
    {q: 'ｃ：＼ｔｅｍｐ', want: [k('marks')]},
    {q: '存在しない言葉', want: []},
    {q: '過疎', want: threadsWithText(t, '過疎')},
    {q: '雑談スレ', want: threadsWithText(t, '雑談スレ')},
  ];
  assert.equal(SEARCH_TEXTS.marks.includes('&lt;'), true);
  await withPage(SINGLE, async (page) => {
    for (const c of cases) {
      await page.check('#tab-2');
      await page.fill('#searchwords', c.q);
      await page.press('#searchwords', 'Enter');
      const rows = await tableRows(page, '#favorites');
      assert.deepEqual(numbers(rows), c.want, `query ${JSON.stringify(c.q)}`);
      assert.deepEqual(rows.map((r) => r.cells.length),
                       c.want.length === 0 ? [] :
                         Array.from({length: Math.ceil(c.want.length / 12)},
                                    (_, i) => Math.min(12, c.want.length - 12 * i)),
                       `rows of query ${JSON.stringify(c.q)}`);
      assert.equal(await page.isChecked('#tab-1'), true, `tab 1 after ${JSON.stringify(c.q)}`);
    }
    assert.ok(threadsWithText(t, '雑談スレ').length > 12, 'one result needs two rows');

    // Copies carry no id of their own and lazy thumbnails arrive at once.
    await page.fill('#searchwords', '過疎');
    await page.click('#searchform button');
    const copies = await page.$$eval('#favorites td.thread', (cells) => cells.map((td) => ({
      id: td.id, orig: td.getAttribute('id-orig'), twins: document.querySelectorAll(
        `[id="${td.getAttribute('id-orig')}"]`).length,
      src: td.querySelector('img').getAttribute('src'),
      original: td.querySelector('img').getAttribute('data-original')})));
    assert.ok(copies.length > 0);
    for (const c of copies) {
      assert.equal(c.id, '');
      assert.match(c.orig, /^t\d{4,}$/);
      assert.equal(c.twins, 1);
      assert.equal(c.src, c.original);
    }
    await page.click('label[for="tab-3"]');
    await page.fill('#searchwords', ' 　');
    await page.click('#searchform button');
    assert.deepEqual(await tableRows(page, '#favorites'), [], 'an empty query clears the result');
    assert.equal(await page.url(), site.url(SINGLE), 'the form does not leave the page');
  });
});

test('the backslash, the yen sign and the full-width yen sign find one another', async () => {
  const backslash = threadByKey(singleThreads, 'backslash');
  const want = [backslash, threadByKey(singleThreads, 'yen'), threadByKey(singleThreads, 'fullYen')]
    .sort((a, b) => b - a);
  await withPage(SINGLE, async (page) => {
    // What a reader copies from the cell: its backslash shown as a yen sign.
    const shown = await page.$eval(`${MAIN} td.thread a[href$="/res/${backslash}.html"]`,
                                   (a) => a.textContent);
    assert.match(shown, /^古本 ¥1/);
    for (const q of ['¥1000', '￥1000', '\\1000', '＼1000', shown.split(' ')[1]]) {
      await search(page, q);
      assert.deepEqual(numbers(await tableRows(page, '#favorites')), want, `query ${q}`);
    }
  });
});

test('a search is kept for the tab across a reload, a way back and an automatic reload', async () => {
  const next = Number(html[WATCHED].match(/var nextUpdate = (\d+);/)[1]);
  const kept = {words: 'ｽﾚ　その1', results: threadsWithText(watchedThreads, 'その1'), tab: 'tab-3'};
  assert.ok(kept.results.length > 1);
  await withPage(WATCHED, async (page) => {
    await openOptions(page, {pausedClock: true});
    await page.check('#autoreload');
    await search(page, kept.words);
    await page.click('label[for="tab-3"]');
    assert.deepEqual(await searchState(page), kept, 'searched');

    await page.reload();
    assert.deepEqual(await searchState(page), kept, 'reloaded');

    await page.goto(site.url(SINGLE));
    assert.deepEqual(await searchState(page), NO_SEARCH, 'another page has a search of its own');
    await page.goBack();
    assert.deepEqual(await searchState(page), kept, 'back again');

    const reloaded = page.waitForEvent('load');
    await page.clock.runFor(next - FAKE_START_MS);
    await reloaded;
    assert.deepEqual(await searchState(page), kept, 'reloaded by itself');

    await search(page, ' 　');
    await page.reload();
    assert.deepEqual(await searchState(page), NO_SEARCH, 'an empty search keeps nothing');
  }, {prepare: pauseClock});
});

test('a page shown again from the back-forward cache shows the search kept since', async () => {
  const first = {words: '過疎', results: threadsWithText(singleThreads, '過疎'), tab: 'tab-1'};
  const later = {words: '雑談スレ', results: threadsWithText(singleThreads, '雑談スレ'), tab: 'tab-2'};
  // Notes whether each show of a page came from the cache.
  const notePageShows = (context) => context.addInitScript(() => {
    window.pageShows = [];
    window.addEventListener('pageshow', (e) => window.pageShows.push(e.persisted));
  });
  const cached = await launchBrowser({backForwardCache: true});
  try {
    await withPage(SINGLE, async (page) => {
      await search(page, first.words);
      assert.deepEqual(await searchState(page), first);
      await page.evaluate(() => { window.leftOnce = true; });
      // Over another page to this one anew, a later entry of the tab's history.
      await page.goto(site.url(WATCHED));
      await page.goto(site.url(SINGLE));
      await search(page, later.words);
      await page.click('label[for="tab-2"]');
      await page.goBack({waitUntil: 'commit'});
      await page.goBack({waitUntil: 'commit'});
      await page.waitForFunction(() => window.pageShows && window.pageShows.length > 0 &&
                                       (!window.leftOnce || window.pageShows.includes(true)));
      assert.deepEqual(await page.evaluate(() => [window.leftOnce, window.pageShows]),
                       [true, [false, true]], 'shown again from the back-forward cache');
      assert.deepEqual(await searchState(page), later);
    }, {on: cached, prepare: notePageShows});
  } finally {
    await cached.close();
  }
});

test('a browser that refuses the session storage or has it full still searches', async () => {
  const found = {words: '過疎', results: threadsWithText(singleThreads, '過疎'), tab: 'tab-1'};
  const storages = [
    {error: 'SecurityError', block: () => Object.defineProperty(window, 'sessionStorage', {
      configurable: true, get() { throw new DOMException('site data blocked', 'SecurityError'); }})},
    {error: 'QuotaExceededError', block: () => {
      Storage.prototype.setItem = () => { throw new DOMException('no room', 'QuotaExceededError'); };
    }},
  ];
  for (const storage of storages) {
    await withPage(SINGLE, async (page) => {
      const tried = () => page.evaluate(() => {
        try {
          window.sessionStorage.setItem('probe', '1');
          return 'stored';
        } catch (e) {
          return e.name;
        }
      });
      assert.equal(await tried(), storage.error);
      await search(page, found.words);
      assert.deepEqual(await searchState(page), found, storage.error);
      await page.click('label[for="tab-2"]');
      await page.reload();
      assert.deepEqual(await searchState(page), NO_SEARCH, `${storage.error}: nothing kept`);
      await search(page, found.words);
      assert.deepEqual(await searchState(page), found, `${storage.error}: after the reload`);
    }, {prepare: (context) => context.addInitScript(storage.block)});
  }
});

test('row order most-first sorts the cells by replies and order newest-first restores the page', async () => {
  await withPage(SINGLE, async (page) => {
    await openOptions(page);
    for (const table of [MAIN, FEW]) {
      const written = await tableRows(page, table);
      const writtenHtml = await page.$eval(table, (t) => t.outerHTML);
      assert.ok(written.every((r) => r.time), 'rows begin with time cells');
      const cells = written.flatMap((r) => r.cells);
      assert.ok(new Set(cells.map((c) => c.replies)).size < cells.length || table === FEW,
                'the main table holds equal reply counts');

      await page.check('input[name="sortOrder"][value="1"]');
      const sorted = await tableRows(page, table);
      const want = cells.map((c, i) => ({...c, i}))
        .sort((a, b) => b.replies - a.replies || a.i - b.i).map((c) => c.number);
      assert.deepEqual(numbers(sorted), want, `${table} most replies first, ties in page order`);
      assert.deepEqual(sorted.map((r) => r.cells.length),
                       want.map((_, i) => i).filter((i) => i % 12 === 0)
                         .map((i) => Math.min(12, want.length - i)), 'twelve to a row');

      await page.check('input[name="sortOrder"][value="0"]');
      assert.equal(await page.$eval(table, (t) => t.outerHTML), writtenHtml);
    }
    // The top tables keep their own order.
    const top = await tableRows(page, '.tab-2-content table');
    await page.check('input[name="sortOrder"][value="1"]');
    assert.deepEqual(await tableRows(page, '.tab-2-content table'), top);
  });
});

function rgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
}

test('heat colours the cells that carry a heat colour only while it is on', async () => {
  await withPage(SINGLE, async (page) => {
    await openOptions(page);
    const colours = () => page.$$eval('td.thread', (cells) => cells.map((td) => ({
      heat: td.getAttribute('heatbg'), bg: getComputedStyle(td).backgroundColor})));
    const plain = await colours();
    assert.ok(plain.some((c) => c.heat) && plain.some((c) => !c.heat), 'hot and cool threads');
    const base = plain[0].bg;
    assert.ok(plain.every((c) => c.bg === base), 'off: no cell coloured');

    await page.check('#showheat');
    await page.fill('#searchwords', '雑談スレ');
    await page.click('#searchform button');
    const hot = await colours();
    assert.ok(hot.length > plain.length, 'search result copies are included');
    for (const c of hot) assert.equal(c.bg, c.heat ? rgb(c.heat) : base);
    assert.ok(hot.filter((c) => c.heat).some((c) => c.bg !== base));

    await page.uncheck('#showheat');
    assert.ok((await colours()).every((c) => c.bg === base), 'off again: no cell coloured');
  });
});

test('preview shows the thumbnail larger beside the pointer while it is on', async () => {
  await withPage(SINGLE, async (page) => {
    await openOptions(page);
    const firstRow = page.locator(MAIN).first().locator('tr').first();
    const firstImg = firstRow.locator('td.thread img').first();
    const lastImg = firstRow.locator('td.thread img').last();
    const hover = async (img, dx = 0) => {
      const box = await img.boundingBox();
      const at = {x: box.x + box.width / 2 + dx, y: box.y + box.height / 2};
      await page.mouse.move(at.x, at.y);
      return {at, box};
    };
    const preview = () => page.evaluate(() => {
      const el = document.getElementById('preview-box');
      if (!el || getComputedStyle(el).display === 'none') return null;
      const r = el.getBoundingClientRect();
      return {left: r.left, right: r.right, top: r.top, width: r.width,
              src: el.querySelector('img').getAttribute('src'),
              loaded: el.querySelector('img').naturalWidth > 0};
    });

    await hover(firstImg);
    assert.equal(await preview(), null, 'off: no preview');
    await page.mouse.move(0, 0);

    await page.check('#preview');
    const {at, box} = await hover(firstImg);
    await page.waitForFunction(() => {
      const img = document.querySelector('#preview-box img');
      return img && img.naturalWidth > 0 && img.style.width !== '';
    });
    const shown = await preview();
    assert.equal(shown.src, await firstImg.getAttribute('src'));
    assert.ok(shown.width > box.width * 1.5, `larger than the cell's ${box.width}px`);
    assert.ok(shown.left > at.x && shown.left < at.x + 40, 'right beside the pointer');
    await hover(firstImg, 5);
    assert.ok((await preview()).left > shown.left, 'follows the pointer');

    // Near the right edge it turns to the pointer's left and stays in view.
    const right = await hover(lastImg);
    const flipped = await preview();
    assert.equal(flipped.src, await lastImg.getAttribute('src'));
    assert.ok(flipped.right <= right.at.x && flipped.left >= 0);

    await page.mouse.move(0, 0);
    assert.equal(await preview(), null, 'hidden once the pointer leaves');
    await page.uncheck('#preview');
    await hover(firstImg);
    assert.equal(await preview(), null, 'off again: no preview');
  });
});

// Notes in the page whether it began to unload; a reload would set it.
function watchUnload(context) {
  return context.addInitScript(() => {
    window.addEventListener('beforeunload', () => { window.__unloading = true; });
  });
}

test('automatic update reloads the page once its next update has passed', async () => {
  const next = Number(html[WATCHED].match(/var nextUpdate = (\d+);/)[1]);
  // The program's clock began at FAKE_START; the board's interval is 60.
  assert.ok(next >= FAKE_START_MS + 70000 && next <= FAKE_START_MS + 80000, `nextUpdate ${next}`);
  const start = async (context) => {
    await watchUnload(context);
    await pauseClock(context);
  };

  await withPage(WATCHED, async (page) => {
    assert.equal(await page.isDisabled('#autoreload'), false);
    await openOptions(page, {pausedClock: true});
    await page.check('#autoreload');
    await page.clock.runFor(next - FAKE_START_MS - 2000 - 2000);
    assert.equal(await page.evaluate(() => window.__unloading === true), false, 'not before');
    const reloaded = page.waitForEvent('load');
    await page.clock.runFor(3000);
    await reloaded;
    assert.equal(page.url(), site.url(WATCHED));
  }, {prepare: start});

  await withPage(WATCHED, async (page) => {
    await page.clock.runFor(next - FAKE_START_MS + 120000);
    assert.equal(await page.evaluate(() => window.__unloading === true), false, 'off: no reload');
  }, {prepare: start});

  // A page without automatic update keeps its box off even when the
  // remembered setting is on, and never reloads.
  await withPage(SINGLE, async (page) => {
    assert.equal(await page.isDisabled('#autoreload'), true);
    assert.equal(await page.isChecked('#autoreload'), false);
    assert.match(html[SINGLE], /var nextUpdate = 0000;/);
    await page.clock.runFor(3600 * 1000);
    assert.equal(await page.evaluate(() => window.__unloading === true), false);
  }, {prepare: async (context) => {
    await context.addCookies([{name: 'autoreload', value: '1', url: site.origin + '/'}]);
    await watchUnload(context);
    await context.clock.install({time: Date.now()});
    await context.clock.pauseAt(Date.now() + 60000);
  }});
});

test('settings survive a reload in lasting cookies', async () => {
  await withPage(WATCHED, async (page, opened) => {
    await openOptions(page);
    const state = (p) => p.evaluate(() => ({
      order: document.querySelector('input[name="sortOrder"]:checked').value,
      heat: document.getElementById('showheat').checked,
      preview: document.getElementById('preview').checked,
      autoreload: document.getElementById('autoreload').checked,
    }));
    assert.deepEqual(await state(page), {order: '0', heat: false, preview: false, autoreload: false});
    await page.check('input[name="sortOrder"][value="1"]');
    await page.check('#showheat');
    await page.check('#preview');
    await page.check('#autoreload');

    const cookies = await opened.context.cookies(site.origin);
    const yearAhead = Date.now() / 1000 + 300 * 86400;
    for (const name of ['sortOrder', 'showheat', 'preview', 'autoreload']) {
      const c = cookies.find((x) => x.name === name);
      assert.ok(c && c.value === '1', `cookie ${name}`);
      assert.ok(c.expires > yearAhead, `cookie ${name} outlasts the browser session`);
    }

    const again = await opened.context.newPage();
    await again.goto(site.url(WATCHED));
    await openOptions(again);
    assert.deepEqual(await state(again), {order: '1', heat: true, preview: true, autoreload: true});
    const rows = await tableRows(again, MAIN);
    const replies = rows.flatMap((r) => r.cells.map((c) => c.replies));
    assert.deepEqual(replies, replies.slice().sort((a, b) => b - a), 'order applied on load');
    assert.ok(rows.every((r) => !r.time));
    const heat = await again.$$eval('td[heatbg]', (cells) =>
      cells.filter((td) => td.style.backgroundColor === '').length);
    assert.equal(heat, 0, 'heat applied on load');

    await again.check('input[name="sortOrder"][value="0"]');
    await again.uncheck('#showheat');
    await again.uncheck('#preview');
    await again.uncheck('#autoreload');
    await again.reload();
    await openOptions(again);
    assert.deepEqual(await state(again), {order: '0', heat: false, preview: false, autoreload: false});
    assert.ok((await tableRows(again, MAIN)).every((r) => r.time));
  });
});

test('lazy thumbnails load once scrolled near, and images keep their shape', async () => {
  await withPage(SINGLE, async (page, opened) => {
    const lazy = () => page.$$eval(`${FEW} img`, (imgs) => imgs.map((img) => ({
      cls: img.className, src: img.getAttribute('src'), original: img.getAttribute('data-original'),
      top: img.getBoundingClientRect().top, width: img.naturalWidth})));
    const before = await lazy();
    assert.ok(before.length > 0);
    assert.ok(before[0].top > 720 + 200, `few-replies section starts below the fold (${before[0].top})`);
    for (const img of before) {
      assert.equal(img.cls, 'lazy');
      assert.match(img.src, /^data:/);
      assert.ok(!opened.thumbnails.includes(img.original), `${img.original} not fetched yet`);
    }
    const eager = await page.$eval(MAIN, (t) => Array.from(t.querySelectorAll('img'), (i) => i.src));
    assert.ok(eager.length > 0 && eager.every((src) => opened.thumbnails.includes(src)));

    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.waitForFunction((sel) => Array.from(document.querySelectorAll(sel))
      .every((img) => img.getAttribute('src') === img.getAttribute('data-original') &&
                      img.complete && img.naturalWidth > 0), `${FEW} img`);
    for (const img of before) assert.ok(opened.thumbnails.includes(img.original));

    const fit = await page.$eval(`${MAIN} img`, (img) => ({
      fit: getComputedStyle(img).objectFit, family: getComputedStyle(img).fontFamily}));
    assert.equal(fit.fit, 'contain');
    assert.match(fit.family, /object-fit: contain/, 'the hint that object-fit-images reads');
  });
});

test('the settings link slides the options block open and shut', async () => {
  await withPage(SINGLE, async (page) => {
    assert.equal(await page.isVisible('div.options'), false);
    await page.click('text=設定');
    await page.waitForSelector('div.options', {state: 'visible'});
    await page.waitForFunction(() => !window.jQuery('div.options').is(':animated'));
    assert.ok(await page.isVisible('#showheat'));
    await page.click('text=設定');
    await page.waitForSelector('div.options', {state: 'hidden'});
  });
});

// Layout facts of a page: the rows of the main table and how wide things are.
function layout(page) {
  return page.evaluate((sel) => {
    const table = document.querySelector(sel);
    const cell = table.querySelector('td.thread');
    return {
      innerWidth: window.innerWidth,
      pageWidth: document.documentElement.scrollWidth,
      tableRight: table.getBoundingClientRect().right,
      tableScrolls: table.scrollWidth > table.clientWidth,
      perRow: Array.from(table.rows, (tr) => tr.querySelectorAll('td.thread').length),
      fontSize: parseFloat(getComputedStyle(cell).fontSize),
      cellWidth: cell.getBoundingClientRect().width,
    };
  }, MAIN);
}

function fullRows(perRow) {
  return perRow.slice(0, -1).every((n) => n === 12) && perRow[perRow.length - 1] <= 12;
}

test('the page reads on a desktop and on a phone, twelve cells to a row', async () => {
  await withPage(SINGLE, async (page) => {
    const desk = await layout(page);
    assert.ok(fullRows(desk.perRow), `rows ${desk.perRow}`);
    assert.ok(desk.tableRight <= desk.innerWidth && desk.pageWidth <= desk.innerWidth,
              `table fits the window: ${JSON.stringify(desk)}`);
    assert.ok(desk.fontSize >= 12 && desk.cellWidth >= 80);
    await openOptions(page);
    await page.check('#showheat');
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.waitForFunction(() => Array.from(document.querySelectorAll('img.lazy')).every(
      (i) => i.getAttribute('src') === i.getAttribute('data-original') && i.complete));
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({path: path.join(ARTIFACTS, 'page-desktop.png'), fullPage: true});
  });

  await withPage(SINGLE, async (page) => {
    const phone = await layout(page);
    assert.equal(phone.innerWidth, 390, 'laid out at the phone width');
    assert.ok(fullRows(phone.perRow), `rows ${phone.perRow}`);
    assert.ok(phone.pageWidth <= phone.innerWidth, 'the page itself does not scroll sideways');
    assert.ok(phone.tableScrolls, 'the table scrolls sideways within the page');
    assert.ok(phone.fontSize >= 11 && phone.cellWidth >= 60, JSON.stringify(phone));
    await page.screenshot({path: path.join(ARTIFACTS, 'page-phone.png')});
  }, {options: {viewport: {width: 390, height: 844}, deviceScaleFactor: 2, isMobile: true,
                hasTouch: true}});
});

// The labels of the options block (the words after its boxes, and the
// heading of the order buttons), each with the lines that its characters
// lie on, and the line of the box before it.
function optionLabels(page) {
  return page.evaluate(() => {
    const lines = (rects) => [...new Set(Array.from(rects, (r) => Math.round(r.top + r.height / 2)))];
    const labels = [];
    const walker = document.createTreeWalker(document.querySelector('div.options'),
                                             NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const word of node.data.matchAll(/[^\s\u2003]+/g)) {
        const range = document.createRange();
        range.setStart(node, word.index);
        range.setEnd(node, word.index + word[0].length);
        const box = node.previousSibling && node.previousSibling.nodeName === 'INPUT'
          ? node.previousSibling.getBoundingClientRect() : null;
        labels.push({text: word[0], lines: lines(range.getClientRects()),
                     box: box && {top: box.top, bottom: box.bottom}});
      }
    }
    return labels;
  });
}

test('on a phone no label of the options block breaks, and each stays beside its box', async () => {
  for (const width of [390, 320]) {
    await withPage(SINGLE, async (page) => {
      await openOptions(page);
      const labels = await optionLabels(page);
      assert.deepEqual(labels.map((l) => l.text),
                       ['横方向並び', '新しい順', '多い順', '自動更新', 'プレビューを表示', '勢いを視覚化']);
      assert.deepEqual(labels.map((l) => l.box !== null), [false, true, true, true, true, true]);
      for (const label of labels) {
        assert.equal(label.lines.length, 1, `${width} px: ${label.text} on lines ${label.lines}`);
        if (label.box) {
          assert.ok(label.box.top <= label.lines[0] && label.lines[0] <= label.box.bottom,
                    `${width} px: ${label.text} on the line of its box ${JSON.stringify(label)}`);
        }
      }
      const block = await page.$eval('div.options', (d) => d.getBoundingClientRect().right);
      assert.ok(block <= width, `${width} px: the block fits the screen (right ${block})`);
      if (width === 390) {
        await page.locator('div.options').screenshot({path: path.join(ARTIFACTS, 'options-phone.png')});
        // The words switch their box as the box itself does.
        assert.equal(await page.isChecked('#preview'), false);
        await page.click('div.options >> text=プレビューを表示');
        assert.equal(await page.isChecked('#preview'), true);
      }
    }, {options: {viewport: {width, height: 844}, deviceScaleFactor: 2, isMobile: true,
                  hasTouch: true}});
  }
});
