// What the browser tests and the page benchmark share: the fake trade sites program, the real
// orrelin binary pointed at them with a fresh cache folder, Debian's Chromium driven by
// playwright-core, and a page wrapper that records every request and console message.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const buildDir = process.env.ORRELIN_BUILD_DIR || path.join(root, 'build');
export const dataDir = process.env.ORRELIN_DATA_DIR || path.resolve(root, '../shared/data');

export function itemText(rel) {
  return readFileSync(path.join(dataDir, 'items', rel), 'utf8');
}

export function tradeFile(rel) {
  return readFileSync(path.join(dataDir, 'trade', rel), 'utf8');
}

// The first line of a child's standard output that matches, or a failure that says what the child
// printed instead.
function firstLine(child, name, match, timeoutMs = 20000) {
  return new Promise((resolve, reject) => {
    const lines = [];
    const rl = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`${name}: no start line in ${timeoutMs} ms: ${lines.join(' | ')}`)), timeoutMs);
    child.once('exit', (code) => reject(new Error(`${name} exited (${code}) before it started: ${lines.join(' | ')}`)));
    rl.on('line', (line) => {
      lines.push(line);
      const m = match(lines);
      if (m) {
        clearTimeout(timer);
        resolve(m);
      }
    });
  });
}

// Children and folders still there when this process ends (a failed run that never reached its
// clean-up) go with it.
const leftovers = new Set();
process.on('exit', () => {
  for (const undo of leftovers) {
    try {
      undo();
    } catch {
      // Nothing more can be done at exit.
    }
  }
});

function stopChild(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once('exit', () => resolve());
    child.kill('SIGTERM');
  });
}

// The two fake trade sites and their control path (see tests/tools/fake_trade_site_main.cpp).
export class FakeSites {
  static async start() {
    const child = spawn(path.join(buildDir, 'tests', 'fake_trade_site'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
    const origins = await firstLine(child, 'fake_trade_site', (lines) => {
      const intl = lines.find((l) => l.startsWith('intl '));
      const tw = lines.find((l) => l.startsWith('tw '));
      return intl && tw ? { intl: intl.slice(5), tw: tw.slice(3) } : null;
    });
    const undo = () => child.kill('SIGTERM');
    leftovers.add(undo);
    child.once('exit', () => leftovers.delete(undo));
    return new FakeSites(child, origins);
  }

  constructor(child, origins) {
    this.child = child;
    this.intl = origins.intl;
    this.tw = origins.tw;
  }

  async control(site, body) {
    const res = await fetch(this[site] + '/__control', { method: 'POST', body: JSON.stringify(body) });
    const ans = await res.json();
    if (ans.error) throw new Error('fake site control: ' + ans.error);
    return ans;
  }

  // Requests to path P get the replies in turn, the last one for every later request.
  reply(site, prefix, ...replies) {
    return this.control(site, { prefix, replies });
  }

  async count(site, p) {
    return (await this.control(site, { count: p })).count;
  }

  release() {
    return this.control('intl', { release: true });
  }

  async reset() {
    await this.control('intl', { reset: true });
    await this.control('tw', { reset: true });
  }

  async stop() {
    this.child.stdin.end();
    await new Promise((resolve) => (this.child.exitCode !== null ? resolve() : this.child.once('exit', resolve)));
  }
}

export const SEARCH = '/api/trade2/search/';
export const FETCH = '/api/trade2/fetch/';

// The real binary with a cache folder of its own, removed again by stop().
export class Orrelin {
  static async start(sites) {
    const cacheDir = mkdtempSync(path.join(tmpdir(), 'orrelin-e2e-'));
    const env = { ...process.env, ORRELIN_CACHE_DIR: cacheDir, ORRELIN_NO_BROWSER: '1',
      ORRELIN_TRADE_ORIGIN_INTL: sites.intl, ORRELIN_TRADE_ORIGIN_TW: sites.tw,
      // The fake international site answers the rates path with 404 unless a test scripts it:
      // no rates, so every summary is the same however fast the background fetch is.
      ORRELIN_RATES_ORIGIN: sites.intl };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const child = spawn(path.join(buildDir, 'orrelin'), [], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    const undo = () => {
      child.kill('SIGTERM');
      rmSync(cacheDir, { recursive: true, force: true });
    };
    leftovers.add(undo);
    child.once('exit', () => leftovers.delete(undo));
    const base = await firstLine(child, 'orrelin', (lines) => lines.find((l) => /^http:\/\/127\.0\.0\.1:\d+\/$/.test(l)));
    return new Orrelin(child, base, cacheDir);
  }

  constructor(child, base, cacheDir) {
    this.child = child;
    this.base = base;
    this.origin = base.replace(/\/$/, '');
    this.cacheDir = cacheDir;
  }

  async api(p, body) {
    // Posted as the page posts: the routes that change state take JSON only.
    const init = body === undefined ? {} :
      { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
    const res = await fetch(this.origin + p, init);
    return res.json();
  }

  async stop() {
    await stopChild(this.child);
    rmSync(this.cacheDir, { recursive: true, force: true });
  }

  // A fresh process in this same object (new port, new cache folder), so that nothing a
  // scenario left in memory (the result cache of its searches above all) answers the next one.
  async restart(sites) {
    await this.stop();
    Object.assign(this, await Orrelin.start(sites));
  }
}

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('chromium is not on PATH (scripts/setup.sh --test installs it)');
  }
}

// One headless Chromium for a whole run. Its profile folder is new and removed at close.
export async function launchBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), 'orrelin-chromium-'));
  const undoProfile = () => rmSync(profile, { recursive: true, force: true });
  leftovers.add(undoProfile);
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-quic', '--disable-features=Translate,MediaRouter', '--lang=zh-TW'];
  // The sandbox cannot start as root; playwright passes --no-sandbox on its own, this says it
  // for the case it ever stops doing so.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(), headless: true, args, viewport: { width: 540, height: 780 },
    locale: 'zh-TW', permissions: [],
  });
  const browser = {
    context,
    // Links the page opened in a new window (the trade site), answered by a blank page so that
    // nothing leaves the machine.
    opened: [],
    // Everything outside the orrelin origin is the trade site's page in a popup: remembered
    // and answered with an empty document. The page's own requests are checked by openPage.
    watchPopups(orrelin) {
      return context.route((url) => url.origin !== orrelin.origin, (route) => {
        browser.opened.push(route.request().url());
        return route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><title>trade</title>' });
      });
    },
    async closePopups(keep) {
      for (const p of context.pages()) if (!keep.includes(p)) await p.close();
    },
    async close() {
      await context.close();
      undoProfile();
      leftovers.delete(undoProfile);
    },
  };
  return browser;
}

// A page of the orrelin origin that remembers what it asked for and what it logged. Requests to
// any other origin are refused before they leave the browser and remembered as foreign.
export async function openPage(context, orrelin, { path: p = '/', viewport, navigate = true } = {}) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  const log = { requests: [], foreign: [], console: [], errors: [] };
  page.on('request', (r) => {
    const url = r.url();
    if (url.startsWith('data:')) return;
    const u = new URL(url);
    log.requests.push({ method: r.method(), path: u.pathname + u.search, url, body: r.postData() });
  });
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') log.console.push(`${m.type()}: ${m.text()}`);
  });
  page.on('pageerror', (e) => log.errors.push(String(e)));
  // A window the page opens (the trade site) is closed once it has loaded: left open it would
  // push this page to the background, where the browser slows its timers and frames.
  page.on('popup', (popup) => popup.waitForLoadState().catch(() => {}).then(() => popup.close()).catch(() => {}));
  await page.route((url) => url.origin !== orrelin.origin, (route) => {
    log.foreign.push(route.request().url());
    return route.abort('blockedbyclient');
  });
  page.log = log;
  page.posts = (p2) => log.requests.filter((r) => r.path === p2 && r.method === 'POST').map((r) => JSON.parse(r.body || '{}'));
  page.gets = (prefix) => log.requests.filter((r) => r.method === 'GET' && r.path.startsWith(prefix));
  page.open = () => page.goto(orrelin.origin + p);
  if (navigate) await page.open();
  return page;
}
