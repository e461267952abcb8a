#!/usr/bin/env python3
"""Smoke test of the real Linux orrelin on a virtual X server (run under xvfb-run).

x11_helper plays the game (a focused window answering Ctrl+C and Ctrl+Alt+C by owning CLIPBOARD
with a real item text) and the page window ("Vessamar"); a shell script named chromium, first on
PATH, stands in for the browser: it records its arguments and starts the page window. xdotool
presses the keys, xclip copies as any other program would, curl -N follows the page's event
stream. The trade sites point at a closed loopback port: nothing leaves the machine.

Usage: shell_x11_smoke.py ORRELIN X11_HELPER DATA_DIR
"""
import json
import os
import pathlib
import queue
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

NO_TRAY = "orrelin: no tray (no session bus)"
HOTKEY_TAKEN = "無法註冊全域熱鍵 Ctrl+D（可能已被其他程式使用）。仍可使用「自動監聽剪貼簿」或手動貼上。"


class Failure(Exception):
    pass


def say(msg):
    print(f"x11 smoke: {msg}", flush=True)


def check(cond, msg):
    if not cond:
        raise Failure(msg)


def wait_for(what, fn, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {timeout} s")
        time.sleep(interval)


def json_lines(path):
    return [json.loads(l) for l in path.read_text("utf-8").splitlines()] if path.exists() else []


class Smoke:
    def __init__(self, exe, helper, data, work):
        self.exe, self.helper, self.data, self.work = exe, helper, pathlib.Path(data), pathlib.Path(work)
        self.children = []
        self.events = queue.Queue()
        self.timings = []
        self.game_delays = []
        bindir = self.work / "bin"
        bindir.mkdir()
        self.launch_log = self.work / "launches.jsonl"
        self.page_log = self.work / "page.jsonl"
        browser = bindir / "chromium"
        browser.write_text(
            "#!/bin/sh\n"
            f"python3 -c 'import json,sys; open(sys.argv[1],\"a\").write(json.dumps(sys.argv[2:])+\"\\n\")' "
            f"'{self.launch_log}' \"$@\"\n"
            f"exec '{helper}' page '{self.page_log}'\n")
        browser.chmod(0o755)
        self.env = dict(os.environ)
        self.env.update({"PATH": f"{bindir}:/usr/bin:/bin", "HOME": str(self.work / "home"),
                         "ORRELIN_TRADE_ORIGIN_INTL": "http://127.0.0.1:1",
                         "ORRELIN_TRADE_ORIGIN_TW": "http://127.0.0.1:1",
                         "ORRELIN_RATES_ORIGIN": "http://127.0.0.1:1"})
        self.env.pop("ORRELIN_NO_BROWSER", None)
        # No session bus: none by address, and a runtime folder without a bus socket in it.
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        runtime = self.work / "runtime"
        runtime.mkdir(mode=0o700)
        self.env["XDG_RUNTIME_DIR"] = str(runtime)
        self.cache = self.work / "cache 王"
        self.env["ORRELIN_CACHE_DIR"] = str(self.cache)

    def spawn(self, args, log, env=None, stdout=None, stdin=subprocess.DEVNULL):
        out = open(self.work / log, "wb")
        p = subprocess.Popen(args, env=env or self.env, stdin=stdin, stdout=stdout or out, stderr=out)
        self.children.append(p)
        return p

    def start_orrelin(self, log, env=None):
        p = self.spawn([self.exe], log, env=env, stdout=subprocess.PIPE)
        url = p.stdout.readline().decode().strip()
        check(url.startswith("http://127.0.0.1:"), f"the URL line first: {url!r}")
        return p, url

    def http(self, url, path, body=None):
        req = urllib.request.Request(url.rstrip("/") + path, data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=15) as r:
            return json.loads(r.read())

    def follow_events(self, url):
        curl = self.spawn(["curl", "-sN", "--noproxy", "*", url.rstrip("/") + "/api/events"], "curl.err",
                          stdout=subprocess.PIPE)

        def read():
            for line in iter(curl.stdout.readline, b""):
                if line.startswith(b"data: {\""):
                    self.events.put((time.time(), json.loads(line[6:])))
        threading.Thread(target=read, daemon=True).start()

    def drain(self):
        out = []
        while not self.events.empty():
            out.append(self.events.get_nowait())
        return out

    def next_events(self, count, timeout, quiet):
        got = []
        deadline = time.monotonic() + timeout
        while len(got) < count:
            try:
                got.append(self.events.get(timeout=max(deadline - time.monotonic(), 0.01)))
            except queue.Empty:
                if time.monotonic() > deadline:
                    raise Failure(f"{len(got)} of {count} events within {timeout} s: {[e for _, e in got]}")
        time.sleep(quiet)
        extra = self.drain()
        check(not extra, f"unexpected events: {[(e.get('type'), e.get('source')) for _, e in extra]}")
        return got

    def xdo(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True,
                              text=True).stdout.strip()

    def page_events(self):
        return [e["event"] for e in json_lines(self.page_log)]

    def ends_with_zero(self, p, what, stop=True):
        if stop:
            p.send_signal(signal.SIGTERM)
        try:
            status = p.wait(15)
        except subprocess.TimeoutExpired:
            raise Failure(f"{what}: the process did not end")
        check(status == 0, f"{what}: exit status {status}")

    # --- the steps -------------------------------------------------------------------------------
    def start(self):
        self.main, self.url = self.start_orrelin("orrelin.err")
        self.follow_events(self.url)
        launch = wait_for("the browser started at start-up", lambda: json_lines(self.launch_log), 10)
        want = [f"--app={self.url}", "--window-size=540,780", f"--user-data-dir={self.cache}/browser-profile",
                "--no-first-run", "--no-default-browser-check"]
        check(launch == [want], f"browser arguments: {launch}, wanted {want}")
        check((self.cache / "browser-profile").is_dir(), "the profile folder in the cache folder")
        wait_for("the page window mapped", lambda: "mapped" in self.page_events(), 10)
        self.page_window = self.xdo("search", "--name", "^Vessamar$")
        say(f"start-up: URL line {self.url}, chromium got the five app-mode arguments, page window up")
        wait_for("the no-tray line", lambda: NO_TRAY in (self.work / "orrelin.err").read_text("utf-8"), 10)

    def no_tray_said_once(self):
        err = (self.work / "orrelin.err").read_text("utf-8")
        check(err.count("no tray") == 1 and NO_TRAY in err, f"one no-tray line on stderr: {err!r}")
        say("no session bus: said once on stderr, and the hot key, watch and page worked without a tray")

    def start_game(self):
        items = self.data / "items"
        self.plain = (items / "en/boots-rare-dunerunner-sandals.txt").read_text("utf-8")
        self.advanced = (items / "zh/spear-rare-soaring-spear.txt").read_text("utf-8")
        self.game_log = self.work / "game.jsonl"
        self.spawn([self.helper, "game", str(items / "en/boots-rare-dunerunner-sandals.txt"),
                    str(items / "zh/spear-rare-soaring-spear.txt"), str(self.game_log)], "game.err")
        wait_for("the game window", lambda: json_lines(self.game_log), 10)
        self.game_window = self.xdo("search", "--name", "^Orrelin Game Helper$")

    def copies(self):
        return [c for c in json_lines(self.game_log) if "key_ms" in c]

    def hotkey(self, want_text, measure=True, quiet=0.8):
        self.xdo("windowfocus", "--sync", self.game_window)
        self.drain()
        before = len(self.copies())
        # Control stays down while D goes down and up, as a player's finger does.
        self.xdo("keydown", "ctrl")
        try:
            t0 = time.time()
            self.xdo("key", "d")
            got = self.next_events(1, 10, quiet)
        finally:
            self.xdo("keyup", "ctrl")
        at, ev = got[0]
        check(ev.get("type") == "item" and ev.get("source") == "hotkey",
              f"hot key event: {(ev.get('type'), ev.get('source'), ev.get('message'))}")
        check(ev.get("text") == want_text, f"hot key text: {ev.get('text', '')[:80]!r}")
        copies = self.copies()
        check(len(copies) == before + 1, f"the game was asked for one copy, got {len(copies) - before}")
        if measure:
            self.timings.append((at - t0) * 1000)
            self.game_delays.append(copies[-1]["key_ms"] - t0 * 1000)
        return copies[-1]

    def hotkeys(self):
        self.start_game()
        adv = self.http(self.url, "/api/state")["config"]["advanced_copy"]
        first = self.hotkey(self.advanced if adv else self.plain, measure=False)
        check(first["advanced"] == adv, f"advanced_copy {adv}: the game's copy was advanced={first['advanced']}")
        self.http(self.url, "/api/settings", {"advanced_copy": True})
        for _ in range(4):
            check(self.hotkey(self.advanced)["advanced"], "advanced_copy on: Ctrl+Alt+C")
        self.http(self.url, "/api/settings", {"advanced_copy": False})
        for _ in range(4):
            check(not self.hotkey(self.plain)["advanced"], "advanced_copy off: Ctrl+C")
        say("Ctrl+D: one item event per press, source hotkey, the plain and the advanced text")

        wait_for("the page asked to the front after the hot key", lambda: "activate" in self.page_events(), 5)
        check(len(json_lines(self.launch_log)) == 1, "an open page is raised, not opened again")
        check(all(e.get("source") == 2 for e in json_lines(self.page_log) if e["event"] == "activate"),
              "_NET_ACTIVE_WINDOW as a pager's request")

        # Minimised (the helper iconifies itself on WM_CHANGE_STATE, as a window manager would).
        self.xdo("windowminimize", self.page_window)
        wait_for("the page minimised", lambda: self.page_events()[-1:] == ["iconic"], 5)
        mapped = self.page_events().count("mapped")
        self.hotkey(self.plain)
        wait_for("the page restored", lambda: self.page_events().count("mapped") > mapped, 5)
        wait_for("the page focused", lambda: self.xdo("getwindowfocus") == self.page_window, 5)
        say("the hot key raised the page (_NET_ACTIVE_WINDOW), restored it when minimised and focused it")

    def xclip(self, text):
        p = self.spawn(["xclip", "-selection", "clipboard", "-i", "-quiet"], "xclip.err", stdin=subprocess.PIPE)
        p.stdin.write(text.encode("utf-8"))
        p.stdin.close()

    def watch(self, url=None, label=""):
        url = url or self.url
        self.drain()
        self.http(url, "/api/settings", {"auto_watch_clipboard": True})
        (_, ev), = self.next_events(1, 5, 0.3)
        check(ev == {"type": "watch", "enabled": True}, f"watch event: {ev}")
        item = (self.data / "items/zh/wand-rare-dueling-wand.txt").read_text("utf-8")
        t0 = time.time()
        self.xclip(item)
        (at, ev), = self.next_events(1, 10, 1.5)
        check(ev.get("type") == "item" and ev.get("source") == "watch", f"watch item: {ev}")
        check(ev.get("text") == item, f"watch text: {ev.get('text', '')[:80]!r}")
        self.watch_ms = (at - t0) * 1000
        self.xclip("just some words from a chat\n")
        time.sleep(1.5)
        extra = self.drain()
        check(not extra, f"ordinary text gave events: {[e for _, e in extra]}")
        say(f"watch on{label}: xclip of item text gave one watch event ({self.watch_ms:.0f} ms), ordinary text none")

    def watch_and_hotkey(self):
        self.hotkey(self.plain, quiet=1.5)
        say("watch on: a hot-key capture gave its one event, none from the watch")

    def second_start(self):
        activations = self.page_events().count("activate")
        second, url = self.start_orrelin("second.err")
        check(url == self.url, f"the second start printed the first's URL: {url} vs {self.url}")
        self.ends_with_zero(second, "the second start", stop=False)
        wait_for("the first's page raised", lambda: self.page_events().count("activate") > activations, 5)
        check(len(json_lines(self.launch_log)) == 1, "no browser started for an open page")
        check(self.main.poll() is None and self.http(self.url, "/api/state"), "the first still runs and serves")
        say("second start: printed the first's URL, raised its page, ended with 0 (its server with it)")

        self.xdo("windowclose", self.page_window)
        wait_for("the page window gone", lambda: not subprocess.run(
            ["xdotool", "search", "--name", "^Vessamar$"], env=self.env, capture_output=True).stdout, 5)
        third, _ = self.start_orrelin("third.err")
        self.ends_with_zero(third, "the third start", stop=False)
        launches = wait_for("a browser start", lambda: json_lines(self.launch_log)[1:] and json_lines(self.launch_log), 10)
        check(len(launches) == 2 and launches[1][0] == f"--app={self.url}",
              f"with no page window the first's page is opened: {launches}")
        say("a start with the page closed opened the first instance's page with its URL")

    def grab_refused(self):
        self.ends_with_zero(self.main, "SIGTERM to the first")
        holder = self.spawn([self.helper, "hold"], "holder.out", stdout=subprocess.PIPE)
        check(holder.stdout.readline().strip() == b"held", "another program holds Ctrl+D")
        env = dict(self.env, ORRELIN_NO_BROWSER="1", ORRELIN_CACHE_DIR=str(self.work / "cache-2"))
        launches = len(json_lines(self.launch_log))
        p, url = self.start_orrelin("refused.err", env=env)
        wait_for("the message on stderr", lambda: HOTKEY_TAKEN in (self.work / "refused.err").read_text("utf-8"), 10)
        self.events = queue.Queue()
        self.follow_events(url)
        time.sleep(0.5)
        self.watch(url, " (Ctrl+D refused, ORRELIN_NO_BROWSER=1)")
        check(len(json_lines(self.launch_log)) == launches, "ORRELIN_NO_BROWSER=1: no browser started")
        self.ends_with_zero(p, "SIGTERM")
        say("Ctrl+D held elsewhere: the message on stderr, the shell went on; exit 0 on SIGTERM")

    def report(self):
        if self.timings:
            t = self.timings
            say(f"key press to item event: median {statistics.median(t):.0f} ms, min {min(t):.0f}, "
                f"max {max(t):.0f} over {len(t)}; of which key press to the game's Ctrl+C median "
                f"{statistics.median(self.game_delays):.0f} ms")

    def stop_children(self):
        for p in self.children:
            if p.poll() is None:
                p.kill()
                p.wait(5)


def main():
    exe, helper, data = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="orrelin-x11-") as work:
        smoke = Smoke(exe, helper, data, work)
        t0 = time.monotonic()
        try:
            smoke.start()
            smoke.hotkeys()
            smoke.watch()
            smoke.watch_and_hotkey()
            smoke.no_tray_said_once()
            smoke.second_start()
            smoke.grab_refused()
            smoke.report()
        except Failure as e:
            say(f"FAILED: {e}")
            for log in ("orrelin.err", "second.err", "third.err", "refused.err", "game.err"):
                f = pathlib.Path(work) / log
                if f.exists() and f.stat().st_size:
                    say(f"{log}: {f.read_bytes()[:2000]!r}")
            return 1
        finally:
            smoke.stop_children()
        say(f"passed in {time.monotonic() - t0:.0f} s")
        return 0


if __name__ == "__main__":
    sys.exit(main())
