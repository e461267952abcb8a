// The Vessamar page in a real Chromium against the real orrelin binary and the fake trade sites.
// One browser for the file, one orrelin (fresh cache folder) and one fake-sites program; each
// test is one scenario group on a page of its own. Every group ends by checking that the page
// logged no error or warning, ran into no script error and asked nothing of any origin but
// orrelin's.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { FakeSites, Orrelin, launchBrowser, openPage, itemText, SEARCH, FETCH } from './harness.mjs';
import { fetchReply, searchReply, realWhisperListings } from './fixtures.mjs';

const GOLD = 'rgb(200, 164, 92)';
const ERROR = 'rgb(224, 122, 106)';
const MUTED = 'rgb(140, 128, 112)';
const READY = '就緒：在遊戲中把滑鼠移到物品上按 Ctrl+D';
const NOT_ITEM = '剪貼簿內容不是 PoE 2 物品文字。請在遊戲中把滑鼠移到物品上按 Ctrl+C。';
const LEAGUE = 'Fate of the Vaal';

let sites;
let orrelin;
let browser;

before(async () => {
  sites = await FakeSites.start();
  orrelin = await Orrelin.start(sites);
  browser = await launchBrowser();
  await browser.watchPopups(orrelin);
});

after(async () => {
  await browser?.close();
  await orrelin?.stop();
  await sites?.stop();
});

// A scenario group: fresh fake-site replies and default settings, pages opened through open(),
// and at the end the checks every page must pass. `allowConsole` lists the messages Chromium
// itself logs for a reply the server is meant to send (a 400 for text that is no item text).
async function group(fn, { allowConsole = [] } = {}) {
  await sites.reset();
  await orrelin.restart(sites);
  await orrelin.api('/api/settings', { server: 'tw', league: '' });
  await orrelin.api('/api/settings', { server: 'intl_en', league: '', status: 'online', auto_search: true,
    auto_watch_clipboard: false });
  const pages = [];
  const open = async (opts) => {
    const page = await openPage(browser.context, orrelin, opts);
    pages.push(page);
    return page;
  };
  try {
    await fn(open);
    for (const page of pages) {
      const unexpected = page.log.console.filter((m) => !allowConsole.some((re) => re.test(m)));
      assert.deepEqual(unexpected, [], 'console errors or warnings');
      assert.deepEqual(page.log.errors, [], 'script errors');
      assert.deepEqual(page.log.foreign, [], 'requests that left the orrelin origin');
      for (const r of page.log.requests) assert.ok(r.url.startsWith(orrelin.origin + '/'), r.url);
    }
  } finally {
    for (const page of pages) await page.close();
    await browser.closePopups([]);
    browser.opened.length = 0;
  }
}

const text = (page, sel) => page.locator(sel).textContent();
const style = (page, sel, prop) => page.$eval(sel, (e, p) => getComputedStyle(e)[p], prop);
const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 15000 });
const statusIs = (page, want) => until(page, (w) => document.getElementById('status').textContent === w, want);
const statusStarts = (page, want) => until(page, (w) => document.getElementById('status').textContent.startsWith(w), want);
const searchesPosted = (page) => page.posts('/api/search');

// Polls a condition of the test's own state (requests the page made, counts at the fake site).
async function eventually(fn, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await fn()) return;
    if (Date.now() > end) throw new Error('condition not met in time: ' + fn);
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function ready(page) {
  await statusIs(page, READY);
  await until(page, () => document.getElementById('conn').textContent === '● 已連線');
}

async function paste(page, itemTextValue, { ctrlEnter = false } = {}) {
  if (!(await page.$eval('#manual', (d) => d.open))) await page.click('#manual summary');
  await page.fill('#manualText', itemTextValue);
  if (ctrlEnter) {
    await page.focus('#manualText');
    await page.keyboard.press('Control+Enter');
  } else {
    await page.click('#manualBtn');
  }
}

async function searched(page) {
  await statusIs(page, `查詢完成（${LEAGUE}）`);
}

// What the rows table shows, row by row.
function rowsShown(page) {
  return page.$$eval('#modBody tr', (trs) => trs.map((tr) => {
    const cells = tr.querySelectorAll('td');
    if (cells.length === 1) return { message: cells[0].textContent, colSpan: cells[0].colSpan, colour: getComputedStyle(cells[0]).color };
    const box = cells[0].querySelector('.box');
    const kind = cells[1].querySelector('.kind');
    const tier = cells[1].querySelector('.tier');
    const [min, max] = [cells[2].querySelector('input'), cells[3].querySelector('input')];
    const textOnly = [...cells[1].childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('');
    return {
      on: box.classList.contains('on'), mark: box.textContent, boxDisabled: box.disabled,
      kind: kind ? kind.textContent : null, kindColour: kind ? getComputedStyle(kind).color : null,
      text: textOnly, tier: tier ? tier.textContent : null, title: cells[1].title,
      italic: getComputedStyle(cells[1]).fontStyle === 'italic', colour: getComputedStyle(cells[1]).color,
      min: min.value, max: max.value, inputsDisabled: min.disabled && max.disabled, inputMode: min.inputMode,
    };
  }));
}

function listingsShown(page) {
  return page.$$eval('#listings tr', (trs) => trs.map((tr) => {
    const c = tr.querySelectorAll('td');
    const b = c[4].querySelector('button');
    return { price: c[0].textContent, item: c[1].textContent, seller: c[2].textContent,
      sellerColour: getComputedStyle(c[2]).color, age: c[3].textContent, button: b ? b.textContent : null };
  }));
}

function stripShown(page) {
  return page.$eval('#strip', (s) => ({
    hidden: s.hidden || getComputedStyle(s).display === 'none',
    height: s.querySelector('svg') ? s.querySelector('svg').getBoundingClientRect().height : 0,
    ticks: [...s.querySelectorAll('g.pt')].map((g) => ({ title: g.querySelector('title').textContent,
      x: g.querySelector('.tick').getAttribute('x1') })),
    median: s.querySelector('g.median') ? { title: s.querySelector('g.median title').textContent,
      x: s.querySelector('g.median .mid').getAttribute('x1'),
      colour: getComputedStyle(s.querySelector('g.median .mid')).stroke } : null,
  }));
}

test('start without a last text: layout, labels, look and the first requests', () => group(async (open) => {
  // Served as it stands even to a client that accepts compression: compressing it on every
  // request cost more time than the whole rest of the page load.
  const served = await Promise.all(['/', '/index.html', '/nope'].map((p) =>
    fetch(orrelin.origin + p, { headers: { 'Accept-Encoding': 'br, gzip' } })));
  assert.deepEqual(served.map((r) => [r.status, r.headers.get('content-type')]),
    [[200, 'text/html; charset=utf-8'], [200, 'text/html; charset=utf-8'], [404, 'text/plain; charset=utf-8']]);
  assert.deepEqual(served.slice(0, 2).map((r) => r.headers.get('content-encoding')), [null, null]);
  const [doc, doc2, missing] = await Promise.all(served.map((r) => r.text()));
  assert.equal(doc, doc2);
  assert.equal(missing, '404 page not found\n');
  assert.ok(Buffer.byteLength(doc) < 40 * 1024, `document is ${Buffer.byteLength(doc)} bytes`);
  assert.match(doc, /<span id="conn">連線中…<\/span>/);
  assert.match(doc, /<div id="status">就緒<\/div>/);

  const page = await open();
  await ready(page);
  assert.equal(await page.title(), 'Vessamar');
  assert.equal(await page.getAttribute('html', 'lang'), 'zh-Hant');
  assert.equal(await page.getAttribute('meta[name=viewport]', 'content'), 'width=device-width, initial-scale=1');
  assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');

  const texts = {
    h1: 'Vessamar', '#rarity': '', '#name': '把滑鼠移到物品上按 Ctrl+D', '#base': '或開啟下方「手動貼上裝備文字」測試',
    '#info': '', '#warn': '', '#modBody': '尚未載入物品', '#allOn': '全選', '#allOff': '全不選',
    '#searchBtn': '查詢市集', '#openBtn': '在瀏覽器開啟官方市集', '#manual summary': '手動貼上裝備文字',
    '#manualBtn': '解析並查價', '#summary': '', '#listings': '', '#watchToggle': '自動監聽剪貼簿',
    '#autoToggle': '✓自動查詢', '#advToggle': '✓進階複製', 'label[for=server]': '伺服器',
    'label[for=league]': '聯盟', 'label[for=statusSel]': '狀態',
  };
  assert.deepEqual(await page.evaluate((sels) => Object.fromEntries(sels.map((s) => [s, document.querySelector(s).textContent])),
    Object.keys(texts)), texts);
  assert.deepEqual(await page.$$eval('#mods thead th', (ths) => ths.map((t) => t.firstChild ? t.firstChild.textContent : '')),
    ['', '詞綴篩選', '最小值', '最大值']);
  const options = (sel) => page.$$eval(sel + ' option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(await options('#server'), [['intl_en', '國際服'], ['tw', '台服']]);
  assert.deepEqual(await options('#statusSel'),
    [['online', '在線'], ['securable', '即時購買'], ['onlineleague', '在線（聯盟）'], ['any', '任何']]);
  assert.deepEqual(await options('#league'), [[LEAGUE, LEAGUE], ['HC Fate of the Vaal', 'HC Fate of the Vaal'],
    ['Standard', 'Standard'], ['Hardcore', 'Hardcore']]);
  assert.equal(await page.inputValue('#league'), LEAGUE);
  assert.equal(await page.inputValue('#server'), 'intl_en');
  assert.equal(await page.inputValue('#statusSel'), 'online');
  assert.equal(await page.getAttribute('#manualText', 'placeholder'), '把遊戲中複製（Ctrl+C）的物品文字貼在這裡');
  assert.equal(await page.$eval('#modBody td', (td) => td.colSpan), 4);

  // Start: state, then leagues, then the event stream; no parse without a last text.
  assert.deepEqual(page.log.requests.map((r) => r.method + ' ' + r.path),
    ['GET /', 'GET /api/state', 'GET /api/leagues?server=intl_en', 'GET /api/events']);

  // The look, by role.
  const looks = [
    ['body', 'backgroundColor', 'rgb(13, 11, 9)'], ['body', 'fontSize', '13px'], ['body', 'paddingTop', '8px'],
    ['body', 'color', 'rgb(216, 205, 184)'],
    ['.panel', 'backgroundColor', 'rgb(23, 19, 15)'], ['.panel', 'borderTopColor', 'rgb(58, 47, 34)'],
    ['.panel', 'borderTopWidth', '1px'], ['.panel', 'borderTopLeftRadius', '6px'], ['.panel', 'paddingTop', '8px'],
    ['.panel', 'paddingLeft', '10px'], ['.panel', 'marginBottom', '8px'], ['section.flush', 'paddingTop', '0px'],
    ['.row', 'columnGap', '6px'], ['.row', 'flexWrap', 'wrap'], ['.row', 'alignItems', 'center'],
    ['h1', 'fontSize', '15px'], ['h1', 'fontWeight', '600'], ['h1', 'letterSpacing', '1px'], ['h1', 'color', GOLD],
    ['h1', 'flexGrow', '1'], ['#rarity', 'fontSize', '12px'], ['#name', 'fontSize', '17px'],
    ['#name', 'fontWeight', '700'], ['#name', 'marginTop', '4px'], ['#base', 'color', MUTED],
    ['#info', 'fontSize', '12px'], ['#info', 'marginTop', '2px'], ['#warn', 'color', 'rgb(224, 176, 96)'],
    ['label[for=league]', 'fontSize', '12px'], ['label[for=league]', 'color', MUTED],
    ['#league', 'minWidth', '150px'], ['#league', 'backgroundColor', 'rgb(10, 8, 6)'],
    ['#league', 'borderTopLeftRadius', '4px'], ['#league', 'paddingTop', '3px'], ['#league', 'paddingLeft', '5px'],
    ['#openBtn', 'backgroundColor', 'rgb(33, 27, 20)'], ['#openBtn', 'borderTopColor', 'rgb(90, 74, 48)'],
    ['#openBtn', 'color', 'rgb(230, 201, 138)'], ['#openBtn', 'paddingTop', '5px'], ['#openBtn', 'paddingLeft', '10px'],
    ['#searchBtn', 'backgroundColor', 'rgb(74, 56, 24)'], ['#searchBtn', 'borderTopColor', GOLD],
    ['#searchBtn', 'color', 'rgb(255, 242, 207)'], ['#searchBtn', 'fontWeight', '700'],
    ['#allOn', 'fontSize', '12px'], ['#allOn', 'paddingTop', '2px'], ['#allOn', 'paddingLeft', '7px'],
    ['#watchBox', 'width', '15px'], ['#watchBox', 'height', '15px'], ['#watchBox', 'borderTopLeftRadius', '3px'],
    ['#watchBox', 'borderTopColor', 'rgb(107, 90, 62)'], ['#autoBox', 'backgroundColor', GOLD],
    ['#autoBox', 'color', 'rgb(26, 20, 8)'], ['#watchToggle', 'columnGap', '5px'], ['#watchToggle', 'userSelect', 'none'],
    ['#mods', 'borderCollapse', 'collapse'], ['#mods th', 'fontSize', '12px'], ['#mods th', 'fontWeight', '600'],
    ['#mods th', 'textAlign', 'left'], ['#mods th', 'paddingTop', '4px'], ['#mods th', 'color', GOLD],
    ['#mods th', 'backgroundColor', 'rgb(33, 27, 20)'], ['#modBody td', 'borderTopColor', 'rgb(38, 31, 23)'],
    ['#modBody td', 'color', MUTED], ['#modBody td', 'paddingLeft', '4px'], ['#modBody td', 'paddingTop', '3px'],
    ['#summary', 'fontWeight', '600'], ['#summary', 'color', 'rgb(230, 201, 138)'],
    ['#manual summary', 'color', GOLD], ['#manualText', 'height', '110px'], ['#manualText', 'resize', 'vertical'],
    ['#status', 'fontSize', '12px'], ['#status', 'minHeight', '18px'], ['#status', 'paddingTop', '2px'],
    ['#status', 'paddingLeft', '4px'], ['#status', 'color', MUTED],
  ];
  const got = await page.evaluate((list) => list.map(([sel, prop]) => getComputedStyle(document.querySelector(sel))[prop]), looks);
  assert.deepEqual(looks.map(([sel, prop], i) => [sel, prop, got[i]]), looks);
  assert.match(await style(page, 'body', 'fontFamily'), /^"Microsoft JhengHei", "Noto Sans TC", "PingFang TC", "Segoe UI", sans-serif$/);
  assert.equal(await style(page, '#league', 'fontFamily'), await style(page, 'body', 'fontFamily'));
  // The connection label sits at the right end of its row.
  const [rowRight, connRight] = await page.$eval('#conn', (c) => [c.parentElement.getBoundingClientRect().right, c.getBoundingClientRect().right]);
  assert.ok(Math.abs(rowRight - connRight) < 1, `conn ends at ${connRight}, its row at ${rowRight}`);
  const widths = await page.$$eval('#mods thead th', (ths) => ths.map((t) => Math.round(t.getBoundingClientRect().width)));
  assert.deepEqual([widths[0], widths[2], widths[3]], [26, 70, 70]);

  // A visible gold outline on every control reached by the keyboard.
  for (const sel of ['#server', '#league', '#statusSel', '#watchToggle', '#autoToggle', '#advToggle', '#allOn', '#allOff',
    '#searchBtn', '#openBtn', '#manual summary']) {
    await page.focus(sel);
    await page.keyboard.press('Shift');
    const [w, s, c] = await page.$eval(sel, (e) => { const cs = getComputedStyle(e); return [cs.outlineWidth, cs.outlineStyle, cs.outlineColor]; });
    assert.deepEqual([w, s, c], ['1px', 'solid', GOLD], sel);
  }

  // Without an item, searching and opening the trade site stop at once, in the error colour.
  for (const btn of ['#searchBtn', '#openBtn']) {
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    await page.click(btn);
    await statusIs(page, '尚未載入物品。');
    assert.equal(await style(page, '#status', 'color'), ERROR);
  }
  assert.equal(searchesPosted(page).length, 0);
  assert.equal(browser.opened.length, 0);
}));

test('manual paste and parse, rows, bound editing, a search with listings and the price strip', () => group(async (open) => {
  const prices = [
    { amount: 3, currency: 'exalted' }, { amount: 1, currency: 'exalted' }, { amount: 2, currency: 'exalted' },
    { amount: 2, currency: 'exalted' }, { amount: 10, currency: 'exalted' }, { amount: 1, currency: 'divine' },
    { amount: null, currency: null }, { amount: 7, currency: 'annulment' },
  ];
  await sites.reply('intl', SEARCH, { body: searchReply(prices.length, 57) });
  await sites.reply('intl', FETCH, { body: fetchReply(prices) });
  const page = await open();
  await ready(page);
  // The real belt with one more modifier that no stat of the list carries, so that the rows hold
  // an unmatched one too (every real line of this belt finds its stat).
  const belt = itemText('en/belts-rare-corpse-snare.txt').trimEnd() +
    '\n{ Prefix Modifier "Warded" (Tier: 1) }\n+25(20-30) to maximum Runic Ward\n';
  await paste(page, belt, { ctrlEnter: true });
  await searched(page);
  assert.deepEqual(page.posts('/api/parse'), [{ text: belt, server: 'intl_en' }]);

  // The item.
  assert.equal(await text(page, '#rarity'), '稀有');
  assert.equal(await text(page, '#name'), 'Corpse Snare');
  assert.equal(await style(page, '#name', 'color'), 'rgb(255, 255, 119)');
  assert.equal(await text(page, '#base'), 'Ornate Belt');
  assert.equal(await text(page, '#info'), 'Belts ・ 物品等級 80 ・ 英文客戶端');
  assert.equal(await text(page, '#warn'), '');

  // The rows, as the server made them.
  const payload = await orrelin.api('/api/parse', { text: belt, server: 'intl_en' });
  const rows = await rowsShown(page);
  assert.equal(rows.length, payload.rows.length);
  payload.rows.forEach((r, i) => {
    const shown = rows[i];
    assert.equal(shown.text, r.text);
    assert.equal(shown.on, r.enabled);
    assert.equal(shown.mark, r.enabled ? '✓' : '');
    assert.equal(shown.tier, r.tier === null ? null : 'T' + r.tier);
    assert.equal(shown.min, r.min === null ? '' : String(r.min));
    assert.equal(shown.max, r.max === null ? '' : String(r.max));
    assert.equal(shown.inputMode, 'decimal');
    if (r.stat_id) {
      assert.equal(shown.title, r.stat_text || r.stat_id);
      assert.equal(shown.italic, false);
      assert.equal(shown.inputsDisabled, false);
    } else {
      assert.deepEqual([shown.title, shown.italic, shown.colour, shown.inputsDisabled],
        ['找不到對應的市集詞綴', true, 'rgb(122, 111, 96)', true]);
    }
    assert.equal(shown.kind, { explicit: null, implicit: '固定' }[r.kind]);
    if (r.kind === 'implicit') assert.equal(shown.kindColour, 'rgb(143, 168, 200)');
  });
  const unmatched = payload.rows.findIndex((r) => !r.stat_id);
  const implicitMatched = payload.rows.findIndex((r) => r.stat_id && r.kind === 'implicit');
  const explicitOn = payload.rows.findIndex((r) => r.stat_id && r.enabled);
  assert.ok(unmatched >= 0 && implicitMatched >= 0 && explicitOn >= 0, 'the belt has rows of every sort');
  assert.deepEqual(await page.$$eval('#mods .tier', (ts) => [...new Set(ts.map((t) => getComputedStyle(t).fontSize))]), ['11px']);
  assert.deepEqual([await style(page, '#modBody input', 'width'), await style(page, '#modBody input', 'textAlign')], ['62px', 'right']);

  // The summary line, the listings as the 2026 site sends them, and the strip.
  assert.equal(await text(page, '#summary'), '符合 57 筆 ・ 最低 1 崇高石 ・ 中位數 2 崇高石（2 筆使用無法換算的通貨，未列入統計）');
  const listings = await listingsShown(page);
  assert.deepEqual(listings.map((l) => l.price), ['3 崇高石', '1 崇高石', '2 崇高石', '2 崇高石', '10 崇高石', '1 神聖石', '? ', '7 annulment']);
  assert.ok(listings.every((l) => l.button === null), 'no whisper, no whisper button');
  assert.ok(listings.every((l) => l.sellerColour === MUTED), 'online null is offline');
  assert.equal(listings[0].item, "Collector's Corsair Cap of Curvation");
  assert.equal(listings[0].seller, 'joukerone#4206');
  assert.equal(await style(page, '#listings .price', 'whiteSpace'), 'nowrap');
  const strip = await stripShown(page);
  assert.equal(strip.hidden, false);
  assert.equal(strip.height, 28);
  assert.deepEqual(strip.ticks.map((t) => t.title), ['3 崇高石', '1 崇高石', '2 崇高石', '2 崇高石', '10 崇高石']);
  assert.deepEqual(strip.ticks.map((t) => t.x), ['23.33%', '2.00%', '12.67%', '12.67%', '98.00%']);
  assert.deepEqual(strip.median, { title: '中位數 2 崇高石', x: '12.67%', colour: GOLD });
  // A tick lights up under the pointer; its title is the tooltip with its price.
  const tick = page.locator('#strip g.pt').nth(4);
  await tick.hover({ force: true });
  assert.equal(await tick.locator('.tick').evaluate((t) => getComputedStyle(t).stroke), 'rgb(255, 242, 207)');

  // Row switches: a matched row flips, an unmatched one does not, 全選 skips unmatched rows,
  // 全不選 clears every row.
  await page.click(`#modBody tr:nth-child(${explicitOn + 1}) .box`);
  assert.equal((await rowsShown(page))[explicitOn].on, false);
  await page.click(`#modBody tr:nth-child(${implicitMatched + 1}) .box`);
  assert.equal((await rowsShown(page))[implicitMatched].on, true);
  await page.click(`#modBody tr:nth-child(${unmatched + 1}) .box`, { force: true });
  assert.equal((await rowsShown(page))[unmatched].on, false);
  await page.click('#allOn');
  assert.deepEqual((await rowsShown(page)).map((r) => r.on), payload.rows.map((r) => !!r.stat_id));
  await page.click('#allOff');
  assert.ok((await rowsShown(page)).every((r) => !r.on && r.mark === ''));
  await page.click('#allOn');
  // A box keeps the keyboard focus through the redraw its click makes.
  await page.focus(`#modBody tr:nth-child(${explicitOn + 1}) .box`);
  await page.keyboard.press('Space');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.i), String(explicitOn));
  assert.equal((await rowsShown(page))[explicitOn].on, false);

  // Bounds are sent back as the text typed (trimmed); untouched ones as they came; Enter in a
  // bound searches.
  const minInput = `#modBody tr:nth-child(${implicitMatched + 1}) td:nth-child(3) input`;
  const maxInput = `#modBody tr:nth-child(${implicitMatched + 1}) td:nth-child(4) input`;
  await page.fill(minInput, '  1.5 ');
  await page.fill(maxInput, 'abc');
  const before = searchesPosted(page).length;
  await page.focus(maxInput);
  await page.keyboard.press('Enter');
  await eventually(() => searchesPosted(page).length > before);
  await searched(page);
  const sent = searchesPosted(page);
  assert.equal(sent.length, before + 1);
  const body = sent.at(-1);
  assert.deepEqual(Object.keys(body), ['text', 'rows', 'server', 'league', 'status']);
  assert.deepEqual([body.text, body.server, body.league, body.status], [belt, 'intl_en', LEAGUE, 'online']);
  assert.deepEqual(body.rows, payload.rows.map((r, i) => ({
    text: r.text, kind: r.kind, stat_id: r.stat_id,
    enabled: i === explicitOn ? false : !!r.stat_id,
    min: i === implicitMatched ? '1.5' : r.min === null ? '' : r.min,
    max: i === implicitMatched ? 'abc' : r.max === null ? '' : r.max,
  })));

  // A second page started with the last text shows the item, without searching.
  const second = await open();
  await ready(second);
  assert.equal(await text(second, '#name'), 'Corpse Snare');
  assert.deepEqual(second.posts('/api/parse'), [{ text: belt, server: 'intl_en' }]);
  assert.equal(searchesPosted(second).length, 0);
  assert.equal(await text(second, '#summary'), '');
}));

test('whispers, online sellers, copying a whisper and the age labels', () => group(async (open) => {
  const now = Date.parse('2026-03-01T12:00:00Z');
  const ago = (s) => new Date(now - s * 1000).toISOString();
  const wanted = [
    { withWhisper: true, indexed: ago(59), amount: 1, currency: 'divine' },
    { withWhisper: true, indexed: ago(60), amount: 2, currency: 'divine', online: null },
    { withWhisper: true, indexed: ago(3599), amount: 2, currency: 'divine', online: { league: 'Standard', status: 'afk' } },
    { withWhisper: true, indexed: ago(3600), amount: 3, currency: 'divine', whisper: '' },
    { indexed: ago(86399), amount: 4, currency: 'divine' },
    { indexed: ago(86400), amount: 5, currency: 'divine' },
    { indexed: ago(86400 * 9 + 5), amount: 6, currency: 'divine' },
    { indexed: null, amount: 7, currency: 'divine' },
  ];
  await sites.reply('intl', SEARCH, { body: searchReply(wanted.length) });
  await sites.reply('intl', FETCH, { body: fetchReply(wanted) });
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: orrelin.origin });

  const page = await open({ navigate: false });
  await page.clock.setFixedTime(now);
  await page.open();
  await ready(page);
  await paste(page, itemText('en/helmet-rare-advanced.txt'));
  await searched(page);
  const shown = await listingsShown(page);
  assert.deepEqual(shown.map((l) => l.age), ['剛剛', '1 分鐘前', '59 分鐘前', '1 小時前', '23 小時前', '1 天前', '9 天前', '']);
  assert.deepEqual(shown.map((l) => l.button), ['複製密語', '複製密語', '複製密語', null, null, null, null, null]);
  const online = 'rgb(111, 207, 111)';
  assert.deepEqual(shown.map((l) => l.sellerColour), [online, MUTED, online, online, MUTED, MUTED, MUTED, MUTED]);
  assert.equal(shown[0].seller, realWhisperListings[0].listing.account.name);
  assert.equal(await page.$eval('#listings tr .acct', (a) => a.title), 'Seller1#0001 · Char1');
  assert.equal(await style(page, '#listings .age', 'color'), MUTED);

  await page.click('#listings tr:nth-child(2) button');
  await statusIs(page, '已複製密語');
  assert.equal(await style(page, '#status', 'color'), MUTED);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), realWhisperListings[1].listing.whisper);

  await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError')); });
  await page.click('#listings tr:nth-child(1) button');
  await statusIs(page, '無法複製密語');
  assert.equal(await style(page, '#status', 'color'), ERROR);
}));

test('trade error with its fallback link, no listings, and the open button', () => group(async (open) => {
  await sites.reply('intl', SEARCH, { status: 400, body: '{"error":{"code":2,"message":"Invalid query"}}' },
    { body: searchReply(0, 0) }, { file: 'search.json' });
  const searchPath = `/api/trade2/search/poe2/${LEAGUE}`;
  const page = await open();
  await ready(page);
  const helmet = itemText('en/helmet-rare-advanced.txt');
  const answer = page.waitForResponse((r) => r.url().endsWith('/api/search'));
  await paste(page, helmet);

  // A trade error: its message in the error colour, no results, and the open button takes the
  // fallback link of the error reply without asking anyone anything.
  const failed = await (await answer).json();
  assert.equal(failed.kind, 'error');
  assert.ok(failed.url.startsWith(sites.intl + '/trade2/search/poe2/'), failed.url);
  await statusIs(page, failed.error);
  assert.equal(await style(page, '#status', 'color'), ERROR);
  assert.equal(await text(page, '#summary'), '');
  assert.equal(await page.$$eval('#listings tr', (t) => t.length), 0);
  assert.equal((await stripShown(page)).hidden, true);
  assert.equal(await page.isEnabled('#searchBtn'), true);
  const [searchesBefore, siteBefore] = [searchesPosted(page).length, await sites.count('intl', searchPath)];
  await page.click('#openBtn');
  await eventually(() => browser.opened.length === 1);
  assert.deepEqual(browser.opened, [failed.url]);
  assert.equal(searchesPosted(page).length, searchesBefore);
  assert.equal(await sites.count('intl', searchPath), siteBefore);

  // No listings: the message instead of a summary, no strip, an empty table.
  await page.click('#searchBtn');
  await searched(page);
  assert.equal(await text(page, '#summary'), '沒有符合條件的上架物品。可取消部分詞綴或降低最小值後再查詢。');
  assert.equal(await page.$$eval('#listings tr', (t) => t.length), 0);
  assert.equal((await stripShown(page)).hidden, true);

  // A search with results stores its link; the open button opens it, again without a request.
  // Another status makes it another search: the same one again would come from the result cache.
  const third = page.waitForResponse((r) => r.url().endsWith('/api/search'));
  await page.selectOption('#statusSel', 'any');
  const found = await (await third).json();
  await searched(page);
  assert.equal(found.url, `${sites.intl}/trade2/search/poe2/Fate%20of%20the%20Vaal/${found.query_id}`);
  await page.click('#openBtn');
  await eventually(() => browser.opened.length === 2);
  assert.equal(browser.opened[1], found.url);
  assert.equal(searchesPosted(page).length, searchesBefore + 2);

  // A new item clears the link: with automatic search off the open button searches just for it,
  // shows none of the results, and opens what the answer names.
  await page.click('#autoToggle');
  await paste(page, itemText('en/rings-magic-sapphire-ring.txt'));
  await statusIs(page, '已載入物品');
  assert.equal(searchesPosted(page).length, searchesBefore + 2);
  await page.click('#openBtn');
  await eventually(() => browser.opened.length === 3);
  assert.equal(searchesPosted(page).length, searchesBefore + 3);
  assert.match(browser.opened[2], /\/trade2\/search\/poe2\/Fate%20of%20the%20Vaal\//);
  assert.equal(await text(page, '#summary'), '');
  assert.equal(await page.$$eval('#listings tr', (t) => t.length), 0);
  assert.equal(await text(page, '#status'), '已載入物品');

  // An answer without a link, and a request that fails outright.
  await paste(page, itemText('en/rings-magic-sapphire-ring.txt'));
  await page.route('**/api/search', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '{}' }));
  await page.click('#openBtn');
  await statusIs(page, '無法取得市集連結');
  assert.equal(await style(page, '#status', 'color'), ERROR);
  await page.unroute('**/api/search');
  await page.route('**/api/search', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: 'not json' }));
  await page.click('#searchBtn');
  await statusStarts(page, '查詢失敗：');
  assert.equal(await style(page, '#status', 'color'), ERROR);
  assert.equal(await page.isEnabled('#searchBtn'), true);
  assert.equal(browser.opened.length, 3);
}));

test('settings: start from the saved ones, status searches at once, automatic search off, league, server, watch on a second page', () => group(async (open) => {
  await orrelin.api('/api/settings', { server: 'tw', status: 'securable', auto_watch_clipboard: true, auto_search: false });
  const page = await open({ navigate: false });
  // The server does not send advanced_copy yet; the page must read it when it does.
  await page.route('**/api/state', async (route) => {
    const state = await (await route.fetch()).json();
    state.config.advanced_copy = false;
    await route.fulfill({ json: state });
  });
  await page.open();
  await ready(page);
  assert.equal(await page.inputValue('#server'), 'tw');
  assert.equal(await page.inputValue('#statusSel'), 'securable');
  assert.deepEqual(await page.$$eval('#watchBox, #autoBox, #advBox', (bs) => bs.map((b) => [b.id, b.textContent, b.closest('[role]').getAttribute('aria-checked')])),
    [['watchBox', '✓', 'true'], ['autoBox', '', 'false'], ['advBox', '', 'false']]);
  assert.deepEqual(page.gets('/api/leagues').map((r) => r.path), ['/api/leagues?server=tw']);

  // Automatic search off: an item is shown and not searched.
  const reverie = itemText('zh/body-unique-reverie.txt');
  await paste(page, reverie);
  await statusIs(page, '已載入物品');
  assert.equal(await text(page, '#name'), '綺夢');
  assert.equal(await text(page, '#warn'), '');
  assert.equal(searchesPosted(page).length, 0);

  // The status select saves and searches at once, automatic search or not.
  await page.selectOption('#statusSel', 'any');
  await searched(page);
  assert.equal(searchesPosted(page).at(-1).status, 'any');
  assert.equal(searchesPosted(page).at(-1).server, 'tw');
  assert.equal(await sites.count('tw', `/api/trade2/search/poe2/${LEAGUE}`), 1);

  // A server change saves, reloads the leagues, parses the item for the other site (whose
  // warnings it now carries) and, automatic search being off, does not search.
  await page.selectOption('#server', 'intl_en');
  await until(page, () => document.getElementById('warn').textContent !== '');
  assert.equal(await text(page, '#warn'), '找不到傳奇「綺夢」的英文名稱。');
  assert.deepEqual(page.posts('/api/parse').at(-1), { text: reverie, server: 'intl_en' });
  assert.deepEqual(page.gets('/api/leagues').map((r) => r.path), ['/api/leagues?server=tw', '/api/leagues?server=intl_en']);
  assert.equal(await text(page, '#summary'), '');
  assert.equal(searchesPosted(page).length, 1);

  // Automatic search back on; the next server change searches the other site.
  await page.click('#autoToggle');
  await page.selectOption('#server', 'tw');
  await eventually(() => searchesPosted(page).length === 2);
  // The search of this item on this site a moment ago: answered from the result cache.
  await statusStarts(page, `查詢完成（${LEAGUE}，快取 `);
  assert.equal(await text(page, '#warn'), '');
  assert.equal(searchesPosted(page).at(-1).server, 'tw');
  assert.equal(await sites.count('tw', `/api/trade2/search/poe2/${LEAGUE}`), 1);
  assert.equal(await sites.count('intl', `/api/trade2/search/poe2/${LEAGUE}`), 0);

  // The league select saves the league under the server, without a search.
  const saved = page.waitForResponse((r) => r.url().endsWith('/api/settings') && r.request().postData().includes('Standard'));
  await page.selectOption('#league', 'Standard');
  await saved;
  assert.equal(searchesPosted(page).length, 2);
  assert.equal((await orrelin.api('/api/leagues?server=tw')).selected, 'Standard');

  // The watch toggle flips at once and reaches every other open page through the event stream.
  const other = await open();
  await ready(other);
  assert.equal(await text(other, '#watchBox'), '✓');
  assert.equal(await other.inputValue('#league'), 'Standard', 'the league saved for the server');
  await page.click('#watchToggle');
  assert.equal(await text(page, '#watchBox'), '');
  await statusIs(page, '已關閉自動監聽剪貼簿');
  await until(other, () => document.getElementById('watchBox').textContent === '');
  await page.click('#watchToggle');
  await statusIs(page, '已開啟自動監聽剪貼簿');
  await until(other, () => document.getElementById('watchBox').textContent === '✓');
  assert.equal((await orrelin.api('/api/state')).config.auto_watch_clipboard, true);

  await page.click('#advToggle');
  assert.equal(await text(page, '#advBox'), '✓');
  await eventually(() => page.posts('/api/settings').length === 8);
  assert.deepEqual(page.posts('/api/settings'), [
    { status: 'any' }, { server: 'intl_en' }, { auto_search: true }, { server: 'tw' },
    { server: 'tw', league: 'Standard' }, { auto_watch_clipboard: false }, { auto_watch_clipboard: true },
    { advanced_copy: true },
  ]);
  assert.equal(other.posts('/api/settings').length, 0);

  // A settings answer that cannot be read does not pass for saved.
  await page.route('**/api/settings', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: 'not json' }));
  await page.click('#watchToggle');
  await statusStarts(page, '無法儲存設定：');
  assert.equal(await style(page, '#status', 'color'), ERROR);
}));

// Item and notice events come from the desktop shell's hot key and clipboard watch, which the
// Linux build does not have; this stands in for /api/events and sends real item payloads. Each
// batch of events is one response that then ends, so the page also lives through a lost stream
// and the browser's reconnection between batches.
async function routedEvents(page) {
  const batches = [];
  let wake = null;
  let closed = false;
  const stream = { connections: 0 };
  await page.route('**/api/events', async (route) => {
    stream.connections++;
    let body = 'retry: 30\n\n';
    if (stream.connections === 1) {
      body += 'event: hello\ndata: {ok:true}\n\n';
    } else {
      while (!batches.length && !closed) await new Promise((r) => { wake = r; });
      body += batches.splice(0).join('');
    }
    await route.fulfill({ status: 200, headers: { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' }, body })
      .catch(() => {});
  });
  stream.send = (...events) => {
    batches.push(events.map((e) => (typeof e === 'string' ? e : 'data: ' + JSON.stringify(e) + '\n\n')).join(''));
    wake?.();
  };
  stream.close = () => { closed = true; wake?.(); };
  return stream;
}

test('the event stream: arriving items with their sources, notices, watch events, reconnection', () => group(async (open) => {
  await orrelin.api('/api/settings', { auto_search: false });
  const page = await open({ navigate: false });
  const stream = await routedEvents(page);
  // A league without a text is listed by its id; "selected" empty selects "default".
  await page.route('**/api/leagues?*', (route) => route.fulfill({ json: { server: 'intl_en', default: 'Standard', selected: '',
    leagues: [{ id: 'Fate of the Vaal', text: '' }, { id: 'Standard', text: '標準' }] } }));
  try {
    await page.open();
    await statusIs(page, READY);
    assert.deepEqual(await page.$$eval('#league option', (os) => os.map((o) => [o.value, o.textContent, o.selected])),
      [['Fate of the Vaal', 'Fate of the Vaal', false], ['Standard', '標準', true]]);
    // The first response ended after its hello: the page says it is reconnecting.
    await until(page, () => document.getElementById('conn').textContent === '○ 重新連線中…');

    const payload = (rel) => orrelin.api('/api/parse', { text: itemText(rel), server: 'intl_en' });
    const amulet = await payload('zh/amulet-rare-issue24.txt');
    stream.send({ ...amulet, type: 'item', source: 'hotkey', seq: 1 });
    await statusIs(page, '已載入物品（Ctrl+D）');
    assert.equal(await text(page, '#name'), amulet.item.display_name);
    assert.equal((await rowsShown(page)).length, amulet.rows.length);
    assert.equal(searchesPosted(page).length, 0);

    const ring = await payload('en/rings-magic-sapphire-ring.txt');
    stream.send({ ...ring, type: 'item', source: 'constructor', seq: 2 });
    await statusIs(page, '已載入物品');
    stream.send({ ...ring, type: 'item', source: 'watch', seq: 3 });
    await statusIs(page, '已載入物品（剪貼簿）');
    assert.equal(await text(page, '#name'), 'Sapphire Ring');

    // A notice while an item is shown changes the status line and nothing else.
    const shown = () => page.evaluate(() => ['rarity', 'name', 'base', 'info', 'warn', 'modBody', 'summary', 'listings']
      .map((id) => document.getElementById(id).outerHTML).join('\n'));
    const before = await shown();
    stream.send({ type: 'notice', message: NOT_ITEM, source: 'watch' });
    await statusIs(page, NOT_ITEM);
    assert.equal(await style(page, '#status', 'color'), ERROR);
    assert.equal(await shown(), before);

    // Watch events set the box; data that is not JSON, a named event and an unknown type are
    // passed over.
    stream.send({ type: 'watch', enabled: true });
    await until(page, () => document.getElementById('watchBox').textContent === '✓');
    stream.send('data: {not json\n\n', 'event: item\ndata: ' + JSON.stringify({ ...amulet, type: 'item', source: 'hotkey' }) + '\n\n',
      { type: 'other', message: 'x' }, { type: 'watch', enabled: false });
    await until(page, () => document.getElementById('watchBox').textContent === '');
    assert.equal(await text(page, '#status'), NOT_ITEM);
    assert.equal(await text(page, '#name'), 'Sapphire Ring');

    // Text pasted by hand that is no item text: the server's message, in the error colour, and
    // the item stays.
    await paste(page, 'Hello, this is no item');
    await statusIs(page, NOT_ITEM);
    assert.equal(await style(page, '#status', 'color'), ERROR);
    assert.equal(await text(page, '#name'), 'Sapphire Ring');

    // With automatic search on (the toggle stores it), an arriving item is searched at once.
    await page.click('#autoToggle');
    stream.send({ ...amulet, type: 'item', source: 'hotkey', seq: 3 });
    await eventually(() => searchesPosted(page).length === 1);
    await statusIs(page, '查詢完成（標準）');
    assert.equal(searchesPosted(page)[0].text, amulet.text);
    assert.equal(searchesPosted(page)[0].league, 'Standard');
    assert.ok(stream.connections >= 6, `${stream.connections} connections`);
  } finally {
    stream.close();
  }
  // Chromium logs the 400 with which the parse route answers text that is no item text.
}, { allowConsole: [/^error: Failed to load resource: the server responded with a status of 400 \(Bad Request\)$/] }));

test('hostile item and listing texts stay text; names, info lines and row tags of every kind', () => group(async (open) => {
  await sites.reply('intl', SEARCH, { body: searchReply(3) });
  await sites.reply('intl', FETCH, { body: fetchReply([
    { whisper: '@x <img src=/x3 onerror=window.__pwned=4>', amount: 1, currency: '<b>exalted</b>',
      name: '<img src=/x4 onerror=window.__pwned=5>', account: '<i>acct</i>#1' },
    { amount: 2, currency: 'exalted', name: '', typeLine: '</td></tr><tr><td>&amp;' },
    { amount: 3, currency: 'constructor' },
  ]) });
  const page = await open();
  await ready(page);
  const pwned = () => page.evaluate(() => [window.__pwned, document.querySelectorAll('img, svg:not(#strip svg), i, b, script').length]);

  // Through the real parser, which drops the game's angle-bracket markup from item text:
  // what is left of a hostile name is shown as it stands, entities and quotes included.
  const entities = 'Halo &lt;img src=x onerror=alert(1)&gt; "q" \'a\' &amp;';
  const base = itemText('en/helmet-rare-advanced.txt');
  await paste(page, base.replace('Plague Halo', entities + '<img src=/x1 onerror="window.__pwned=1">')
    .replace('+74(65-79) to maximum Mana', '+74(65-79) to maximum Mana<script>window.__pwned=2</script>'));
  await searched(page);
  assert.equal(await text(page, '#name'), entities);
  assert.deepEqual(await pwned(), [undefined, 1]);

  // A payload that does carry markup everywhere the page shows item data (the server is not
  // where the page's safety should rest), with the kinds the server does not send yet.
  const hostileName = '<img src=/x1 onerror="window.__pwned=1">Halo';
  const hostileMod = '+74 to maximum Mana<script>window.__pwned=2</script><img src=/x2 onerror=window.__pwned=3>';
  await page.route('**/api/parse', async (route) => {
    const p = await (await route.fetch()).json();
    Object.assign(p.item, { display_name: hostileName, base_type: '<svg onload="window.__pwned=6"></svg>',
      item_class: '<b>class</b>' });
    p.warnings = ['<script>window.__pwned=7</script>', '&lt;b&gt;'];
    p.rows[0].text = hostileMod;
    p.rows[0].stat_text = '"><img src=/x5 onerror=window.__pwned=8>';
    p.rows[1].kind = 'pseudo';
    p.rows[2].kind = '<b>weird</b>';
    p.rows[3].tier = '<i>9</i>';
    p.rows[4].kind = 'constructor';
    await route.fulfill({ json: p });
  });
  await page.route('**/api/search', async (route) => {
    const ans = await (await route.fetch()).json();
    await route.fulfill({ json: { ...ans, cached: true, age_s: 42 } });
  });
  await paste(page, base);
  await statusIs(page, `查詢完成（${LEAGUE}，快取 42 秒前）`);
  assert.equal(await text(page, '#name'), hostileName);
  assert.equal(await text(page, '#base'), '<svg onload="window.__pwned=6"></svg>');
  assert.equal(await text(page, '#info'), '<b>class</b> ・ 物品等級 82 ・ 插槽 1 ・ 英文客戶端');
  assert.equal(await text(page, '#warn'), '<script>window.__pwned=7</script> &lt;b&gt;');
  const rows = await rowsShown(page);
  assert.deepEqual([rows[0].text, rows[0].title], [hostileMod, '"><img src=/x5 onerror=window.__pwned=8>']);
  assert.deepEqual([rows[1].kind, rows[1].kindColour], ['偽', MUTED]);
  assert.deepEqual([rows[2].kind, rows[2].kindColour], ['<b>weird</b>', MUTED]);
  assert.equal(rows[3].tier, 'T<i>9</i>');
  assert.deepEqual([rows[4].kind, rows[4].kindColour], ['constructor', MUTED]);
  const listings = await listingsShown(page);
  assert.equal(listings[0].item, '<img src=/x4 onerror=window.__pwned=5> ' + "Collector's Corsair Cap of Curvation");
  assert.equal(listings[0].seller, '<i>acct</i>#1');
  assert.equal(listings[0].price, '1 <b>exalted</b>');
  assert.equal(listings[1].item, '</td></tr><tr><td>&amp;');
  assert.equal(listings[2].price, '3 constructor');
  assert.equal(await page.$$eval('#listings tr', (t) => t.length), 3);
  assert.equal((await stripShown(page)).hidden, true, 'one listing in the summary\'s unit draws no strip');
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: orrelin.origin });
  await page.click('#listings tr:first-child button');
  await statusIs(page, '已複製密語');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '@x <img src=/x3 onerror=window.__pwned=4>');
  assert.deepEqual(await pwned(), [undefined, 1]);
  assert.ok(!page.log.requests.some((r) => /^\/x\d/.test(r.path)), 'no image was asked for');

  // No name at all, no rarity.
  await page.unroute('**/api/parse');
  await page.route('**/api/parse', async (route) => {
    const p = await (await route.fetch()).json();
    Object.assign(p.item, { display_name: '', name: '', rarity: '' });
    await route.fulfill({ json: p });
  });
  await paste(page, base);
  await until(page, () => document.getElementById('name').textContent === '(未知物品)');
  assert.deepEqual([await text(page, '#rarity'), await style(page, '#name', 'color'), await text(page, '#base')],
    ['普通', 'rgb(200, 200, 200)', 'Helmets']);
  await page.unroute('**/api/parse');
  await page.unroute('**/api/search');

  // Name colours, rarity labels, base and info lines: real items and two made-up headers.
  const cases = [
    ['en/crossbows-rare-storm-core.txt', '稀有', 'rgb(255, 255, 119)', 'Gemini Crossbow',
      'Crossbows ・ 物品等級 80 ・ 品質 +20% ・ 插槽 2 ・ 已汙染 ・ 英文客戶端'],
    ['en/waystone-rare-t15-corrupted.txt', '稀有', 'rgb(255, 255, 119)', 'Waystone (Tier 15)',
      'Waystones ・ 物品等級 80 ・ 階級 15 ・ 已汙染 ・ 英文客戶端'],
    ['en/rings-magic-sapphire-ring.txt', '魔法', 'rgb(136, 136, 255)', 'Rings', 'Rings ・ 物品等級 54 ・ 未鑑定 ・ 英文客戶端'],
    ['en/belt-normal-heavy-belt.txt', '普通', 'rgb(200, 200, 200)', null, null],
    ['zh/jewel-unique-unid-sapphire.txt', '傳奇', 'rgb(175, 96, 37)', '珠寶', '珠寶 ・ 物品等級 80 ・ 未鑑定 ・ 繁中客戶端'],
    ['zh/wand-rare-dueling-wand.txt', '稀有', 'rgb(255, 255, 119)', '單挑法杖', '法杖 ・ 物品等級 82 ・ 品質 +20% ・ 插槽 1 ・ 繁中客戶端'],
    ['en/item-gem-mirage-archer.txt', '寶石', 'rgb(27, 162, 155)', '', '插槽 4 ・ 英文客戶端'],
    ['Item Class: Divination Cards\nRarity: Divination Card\nThe Doctor\n--------\nStack Size: 1/8\n--------\nFenumus\' Spinnerets\n',
      '命運卡', 'rgb(14, 186, 255)', 'Divination Cards', 'Divination Cards ・ 堆疊 1 ・ 英文客戶端'],
    [itemText('en/helmet-rare-advanced.txt') + '--------\nTwice Corrupted\n--------\nMirrored\n', '稀有', 'rgb(255, 255, 119)',
      'Druidic Crown', 'Helmets ・ 物品等級 82 ・ 插槽 1 ・ 雙重汙染 ・ 已複製 ・ 英文客戶端'],
    ['en/stackable-currency-currency-swift-alloy.txt', '通貨', 'rgb(170, 158, 130)', 'Stackable Currency',
      'Stackable Currency ・ 堆疊 6 ・ 英文客戶端'],
  ];
  await page.click('#autoToggle');
  for (const [source, rarity, colour, base, info] of cases) {
    const t = source.includes('\n') ? source : itemText(source);
    await paste(page, t);
    await until(page, (w) => document.getElementById('status').textContent === '已載入物品' &&
      document.getElementById('rarity').textContent === w, rarity);
    const got = [await text(page, '#rarity'), await style(page, '#name', 'color'), await text(page, '#base'), await text(page, '#info')];
    assert.deepEqual(got, [rarity, colour, base ?? got[2], info ?? got[3]], source.slice(0, 40));
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  }
  // The currency item, last above, has no rows and says how it is searched; another item without
  // rows says so.
  assert.deepEqual(await rowsShown(page), [{ message: '通貨：以物品名稱搜尋', colSpan: 4, colour: MUTED }]);
  await paste(page, itemText('en/boots-rare-dunerunner-sandals.txt'));
  await until(page, () => document.getElementById('name').textContent === 'Dunerunner Sandals');
  assert.deepEqual(await rowsShown(page), [{ message: '沒有可比對的詞綴', colSpan: 4, colour: MUTED }]);

  // Kind tags of every kind, with their colours; explicit rows have none.
  await paste(page, itemText('en/crossbows-rare-storm-core.txt'));
  await until(page, () => document.getElementById('name').textContent === 'Storm Core');
  const tags = Object.fromEntries((await rowsShown(page)).map((r) => [r.kind, r.kindColour]));
  assert.deepEqual(tags, { 附魔: 'rgb(216, 160, 160)', 符文: 'rgb(184, 160, 216)', 固定: 'rgb(143, 168, 200)',
    null: null, 破裂: 'rgb(216, 192, 112)', 褻瀆: 'rgb(144, 200, 144)' });
  await paste(page, itemText('zh/boots-rare-luxurious-slippers.txt'));
  await until(page, () => document.getElementById('name').textContent === '怨懟 涼靴');
  assert.ok((await rowsShown(page)).some((r) => r.kind === '工藝' && r.kindColour === 'rgb(112, 192, 216)'));
}));

test('a running search never blocks the page, and an older search never shows over a newer one', () => group(async (open) => {
  const searchPath = `/api/trade2/search/poe2/${LEAGUE}`;
  const three = fetchReply([{ amount: 1, currency: 'exalted' }, { amount: 2, currency: 'exalted' }, { amount: 3, currency: 'exalted' }]);
  await sites.reply('intl', FETCH, { body: three });
  await sites.reply('intl', SEARCH, { body: searchReply(3, 111), hold: true });
  const page = await open();
  await ready(page);
  await page.evaluate(() => {
    window.__summaries = [];
    const s = document.getElementById('summary');
    new MutationObserver(() => window.__summaries.push(s.textContent)).observe(s, { childList: true, characterData: true, subtree: true });
  });
  await paste(page, itemText('en/belts-rare-corpse-snare.txt'));
  await eventually(async () => (await sites.count('intl', searchPath)) === 1);

  // The search is held at the trade site. The page goes on answering: rows switch, bounds take
  // typing, and a search the user starts now is ignored.
  await statusIs(page, '查詢中…');
  assert.equal(await page.isDisabled('#searchBtn'), true);
  await page.click('#allOff');
  assert.ok((await rowsShown(page)).every((r) => !r.on));
  await page.click('#allOn');
  const minInput = '#modBody tr:nth-child(3) td:nth-child(3) input';
  await page.fill(minInput, '150');
  await page.focus(minInput);
  await page.keyboard.press('Enter');
  assert.equal(searchesPosted(page).length, 1);
  await sites.release();
  await searched(page);
  assert.equal(await page.isEnabled('#searchBtn'), true);
  assert.match(await text(page, '#summary'), /^符合 111 筆/);
  // The loop that runs searches posts a waiting one before it lets the button go; so one post
  // means the Enter above was not kept for later.
  assert.equal(searchesPosted(page).length, 1);

  // A newer item arrives while a search of the older one is held: the newer is shown at once and
  // searched once the older search ends, whose answer is never shown.
  await sites.reply('intl', SEARCH, { body: searchReply(3, 333), hold: true }, { body: searchReply(3, 444) });
  await page.click('#searchBtn');
  await eventually(async () => (await sites.count('intl', searchPath)) === 2);
  await paste(page, itemText('en/helmet-rare-advanced.txt'));
  await until(page, () => document.getElementById('name').textContent === 'Plague Halo');
  assert.equal(await text(page, '#summary'), '');
  assert.equal(await page.$$eval('#listings tr', (t) => t.length), 0);
  await statusIs(page, '已載入物品');
  assert.equal(searchesPosted(page).length, 2);
  await sites.release();
  await eventually(() => searchesPosted(page).length === 3);
  await searched(page);
  assert.match(await text(page, '#summary'), /^符合 444 筆/);
  assert.equal(searchesPosted(page)[2].text, itemText('en/helmet-rare-advanced.txt'));
  const seen = await page.evaluate(() => window.__summaries);
  assert.ok(!seen.some((s) => s.includes('333')), seen.join(' | '));
  assert.equal(await sites.count('intl', searchPath), 3);
}));

test('540 pixels wide: long Chinese names and thirty rows overflow nothing', () => group(async (open) => {
  const longName = '卡蘭德的魔鏡與瓦爾寶珠之間永不停歇的深淵低語者'.repeat(3);
  const page = await open({ navigate: false });
  await page.route('**/api/parse', async (route) => {
    const p = await (await route.fetch()).json();
    p.item.display_name = longName;
    p.item.base_type = '極其冗長的中文基底類型名稱'.repeat(4);
    p.warnings = ['找不到傳奇「' + longName + '」的英文名稱。'];
    const rows = [];
    for (let i = 0; i < 30; i++) {
      const r = structuredClone(p.rows[i % p.rows.length]);
      r.text = `增加 ${i}% 的元素傷害，並且在擊中被冰緩、感電、點燃的敵人時額外獲得非常長的詞綴文字說明`;
      if (i % 5 === 0) r.stat_id = '';
      rows.push(r);
    }
    p.rows = rows;
    await route.fulfill({ json: p });
  });
  const listings = [];
  for (let i = 0; i < 12; i++) {
    listings.push({ amount: 1000000 + i, currency: i % 2 ? 'mirror' : 'divine', item_name: longName + ' ' + longName,
      account: 'AVeryLongAccountNameWithoutAnyBreaks#' + i, character: '', online: i % 3 === 0,
      indexed: '2026-01-01T00:00:00Z', whisper: '@某人 你好，我想購買你在標準聯盟以 1 神聖石 標價的物品' });
  }
  await page.route('**/api/search', (route) => route.fulfill({ json: { league: LEAGUE, listings, query_id: 'x', total: 12345,
    url: orrelin.origin + '/x', summary: { min_text: '1000000 神聖石', median_text: '1000005 神聖石', currency: 'divine',
      note: '（僅統計以神聖石標價的 6 筆）' } } }));
  await page.open();
  await ready(page);
  await paste(page, itemText('zh/wand-rare-issue25.txt'));
  await searched(page);
  assert.equal(await page.$$eval('#modBody tr', (t) => t.length), 30);
  assert.equal(await page.$$eval('#listings tr', (t) => t.length), 12);
  const overflow = await page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const wide = [...document.querySelectorAll('body *')].filter((e) => e.getBoundingClientRect().right > width + 0.5)
      .map((e) => e.id || e.tagName + '.' + e.className);
    return { width, scroll: document.documentElement.scrollWidth, wide };
  });
  assert.deepEqual(overflow, { width: 540, scroll: 540, wide: [] });
}));
