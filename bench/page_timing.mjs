// Measures the Vessamar page in headless Chromium against the real orrelin binary and the fake
// trade sites, and takes the two reference screenshots. Prints figures; asserts nothing.
//   node bench/page_timing.mjs [RUNS] [SCREENSHOT_DIR]      (defaults: 20, /tmp/orrelin-page-shots)
// Figures:
//   document        size of the page as served
//   interactive     navigation start to DOMContentLoaded (the script has run, every control
//                   answers) and to the end of start-up (state, leagues, status line)
//   rows            showing an item with 30 filter rows: the rows' script alone, and all of the
//                   showing (item panel, rows, emptied results) with style and layout;
//                   switching all rows off
//   listings        drawing 12 listings with the summary and the price strip, the same two ways
//   overflow        widest element against the 540-pixel window with long Chinese names
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { FakeSites, Orrelin, launchBrowser, openPage, itemText, SEARCH, FETCH } from '../tests/e2e/harness.mjs';
import { fetchReply, searchReply } from '../tests/e2e/fixtures.mjs';

const runs = Number(process.argv[2] || 20);
const shots = process.argv[3] || '/tmp/orrelin-page-shots';

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return `median ${q(0.5).toFixed(2)} ms, p90 ${q(0.9).toFixed(2)} ms, max ${s.at(-1).toFixed(2)} ms (${s.length} runs)`;
};

const LONG = '卡蘭德的魔鏡與瓦爾寶珠之間永不停歇的深淵低語者';

// Thirty long Chinese rows and a long name on a real payload.
async function routeBigItem(page) {
  await page.route('**/api/parse', async (route) => {
    const p = await (await route.fetch()).json();
    p.item.display_name = LONG.repeat(2);
    const rows = [];
    for (let i = 0; i < 30; i++) {
      const r = structuredClone(p.rows[i % p.rows.length]);
      r.text = `增加 ${i}% 的元素傷害，並且在擊中被冰緩、感電、點燃的敵人時額外獲得詞綴文字`;
      rows.push(r);
    }
    p.rows = rows;
    await route.fulfill({ json: p });
  });
}

function listingsWanted(now, n = 12) {
  const wanted = [];
  const prices = [1, 1, 2, 2, 3, 3, 4, 5, 6, 8, 12, 30];
  for (let i = 0; i < n; i++) {
    wanted.push({ withWhisper: i % 3 === 0, amount: prices[i % prices.length], currency: i === 7 ? 'divine' : 'exalted',
      indexed: new Date(now - [40, 300, 5400, 7200, 90000, 200000][i % 6] * 1000).toISOString(),
      online: i % 3 === 0 ? { league: 'Standard' } : null });
  }
  return wanted;
}

async function main() {
  const sites = await FakeSites.start();
  const orrelin = await Orrelin.start(sites);
  const browser = await launchBrowser();
  try {
    const doc = await (await fetch(orrelin.origin + '/')).arrayBuffer();
    console.log(`document        ${doc.byteLength} bytes (${(doc.byteLength / 1024).toFixed(1)} KB)`);

    // Navigation to interactive, on a warm server (one load first, as the shell's page has), on a
    // page without request interception, which would add a round trip to this script to every
    // request. An empty document on the same origin (served by interception; only the time
    // from its response to DOMContentLoaded counts) shows what the browser itself takes.
    const plain = await browser.context.newPage();
    await plain.goto(orrelin.origin + '/');
    await plain.waitForFunction(() => performance.getEntriesByName('ready').length === 1);
    const loads = { response: [], dcl: [], parse: [], ready: [] };
    for (let i = 0; i < runs; i++) {
      await plain.goto(orrelin.origin + '/?' + i);
      await plain.waitForFunction(() => performance.getEntriesByName('ready').length === 1);
      const t = await plain.evaluate(() => {
        const n = performance.getEntriesByType('navigation')[0];
        return [n.responseEnd, n.domContentLoadedEventEnd, performance.getEntriesByName('ready')[0].startTime];
      });
      loads.response.push(t[0]);
      loads.dcl.push(t[1]);
      loads.parse.push(t[1] - t[0]);
      loads.ready.push(t[2]);
    }
    await plain.close();
    const blank = await browser.context.newPage();
    await blank.route(orrelin.origin + '/__blank', (r) => r.fulfill({ contentType: 'text/html; charset=utf-8',
      body: '<!doctype html><html lang="zh-Hant"><meta charset="utf-8"><title>Vessamar</title><p>x' }));
    const empty = [];
    for (let i = 0; i < runs; i++) {
      await blank.goto(orrelin.origin + '/__blank');
      empty.push(await blank.evaluate(() => {
        const n = performance.getEntriesByType('navigation')[0];
        return n.domContentLoadedEventEnd - n.responseEnd;
      }));
    }
    await blank.close();
    console.log(`interactive     response received     ${stats(loads.response)}`);
    console.log(`                DOMContentLoaded      ${stats(loads.dcl)}`);
    console.log(`                  of which response to DOMContentLoaded ${stats(loads.parse)}`);
    console.log(`                  the same for an empty document        ${stats(empty)}`);
    console.log(`                start-up done (state, leagues, status line) ${stats(loads.ready)}`);

    // Drawing: 30 rows through the real parse (payload widened), 12 listings through a search.
    // Automatic search is off, so that showing the item and drawing the answer are timed apart,
    // and only the parse goes through interception.
    await orrelin.api('/api/settings', { auto_search: false });
    const page = await browser.context.newPage();
    await page.goto(orrelin.origin + '/');
    await page.waitForFunction(() => performance.getEntriesByName('ready').length === 1);
    await sites.reply('intl', SEARCH, { body: searchReply(12) });
    const wanted = listingsWanted(Date.now());
    await sites.reply('intl', FETCH, { body: fetchReply(wanted.slice(0, 10)) }, { body: fetchReply(wanted.slice(10)) });
    await routeBigItem(page);
    const rowScript = [];
    const rowTotal = [];
    const switchAll = [];
    const listScript = [];
    const listTotal = [];
    await page.evaluate(() => {
      // Forces style and layout right after a table is drawn, before the browser would, so the
      // time from the page's mark at the start of the draw to here is the whole cost of it. A
      // change without a fresh mark (a table emptied for a new item) is not a draw.
      window.__draws = { rows: [], listings: [] };
      for (const [id, name] of [['modBody', 'rows'], ['listings', 'listings']]) {
        new MutationObserver(() => {
          const mark = performance.getEntriesByName(name + '-start').at(-1);
          if (!mark) return;
          document.body.getBoundingClientRect();
          window.__draws[name].push(performance.now() - mark.startTime);
          performance.clearMarks(name + '-start');
        }).observe(document.getElementById(id), { childList: true });
      }
    });
    await page.click('#manual summary');
    await page.fill('#manualText', itemText('zh/wand-rare-issue25.txt'));
    for (let i = 0; i < runs; i++) {
      await sites.control('intl', { reset: true });
      await sites.reply('intl', SEARCH, { body: searchReply(12) });
      await sites.reply('intl', FETCH, { body: fetchReply(wanted.slice(0, 10)) }, { body: fetchReply(wanted.slice(10)) });
      await page.evaluate(() => { performance.clearMeasures(); document.getElementById('status').textContent = ''; });
      await page.click('#manualBtn');
      await page.waitForFunction(() => document.getElementById('status').textContent === '已載入物品');
      await page.click('#searchBtn');
      await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('查詢完成'));
      const [rows, listings] = await page.evaluate(() => ['rows', 'listings'].map((n) => performance.getEntriesByName(n)[0].duration));
      rowScript.push(rows);
      listScript.push(listings);
      // Switching all 30 rows off, with the style and layout it causes.
      switchAll.push(await page.evaluate(() => {
        const t0 = performance.now();
        document.getElementById('allOff').click();
        document.body.getBoundingClientRect();
        return performance.now() - t0;
      }));
    }
    const draws = await page.evaluate(() => window.__draws);
    rowTotal.push(...draws.rows);
    listTotal.push(...draws.listings);
    const counts = await page.evaluate(() => [document.querySelectorAll('#modBody tr').length, document.querySelectorAll('#listings tr').length]);
    console.log(`rows (${counts[0]})       script ${stats(rowScript)}`);
    console.log(`                with layout ${stats(rowTotal)}`);
    console.log(`                全不選 on all of them, with layout ${stats(switchAll)}`);
    console.log(`listings (${counts[1]})   script ${stats(listScript)}`);
    console.log(`                with layout ${stats(listTotal)}`);
    const overflow = await page.evaluate(() => [document.documentElement.clientWidth, document.documentElement.scrollWidth,
      Math.max(...[...document.querySelectorAll('body *')].map((e) => e.getBoundingClientRect().right))]);
    console.log(`overflow        window ${overflow[0]} px, document ${overflow[1]} px, widest element ends at ${overflow[2].toFixed(1)} px`);
    await page.close();

    await orrelin.api('/api/settings', { auto_search: true });

    // The two reference screenshots, 540 x 780, after a search with varied listings.
    mkdirSync(shots, { recursive: true });
    for (const [file, item] of [['en-rare.png', 'en/crossbows-rare-storm-core.txt'], ['zh-unique.png', 'zh/body-unique-dorianis-mould.txt']]) {
      await sites.control('intl', { reset: true });
      await sites.reply('intl', SEARCH, { body: searchReply(10, 37) });
      await sites.reply('intl', FETCH, { body: fetchReply(listingsWanted(Date.now(), 10)) });
      const shot = await openPage(browser.context, orrelin);
      await shot.waitForFunction(() => document.getElementById('conn').textContent === '● 已連線');
      await shot.click('#manual summary');
      await shot.fill('#manualText', itemText(item));
      await shot.click('#manualBtn');
      await shot.waitForFunction(() => document.getElementById('status').textContent.startsWith('查詢完成'));
      await shot.click('#manual summary');
      await shot.evaluate(() => window.scrollTo(0, 0));
      await shot.screenshot({ path: path.join(shots, file) });
      await shot.screenshot({ path: path.join(shots, file.replace('.png', '-full.png')), fullPage: true });
      await shot.close();
    }
    console.log(`screenshots     ${shots}/en-rare.png, ${shots}/zh-unique.png (and -full.png of the whole page)`);
  } finally {
    await browser.close();
    await orrelin.stop();
    await sites.stop();
  }
}

await main();
