#!/usr/bin/env python3
"""Smoke test of the real orrelin.exe under Wine and an X server, played from Linux.

The helper programs of tests/wine stand in for what a player has: a game window that answers
Ctrl+C (and Ctrl+Alt+C) by copying a real item text, a browser (msedge.exe on PATH) that records
its arguments and shows a window titled as the page, and a probe that pokes the Windows side
(menu commands to the hidden window, the message box, the foreground window). xdotool presses
the hot key, xclip copies as any other program would, and curl -N follows the page's event
stream. The trade sites point at a closed loopback port: nothing leaves the machine.

Usage: shell_smoke.py BUILD_DIR WORK_DIR DATA_DIR   (inside a Wine prefix and an X display)
"""
import json
import os
import pathlib
import queue
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

ALREADY_RUNNING = "Vessamar已經在執行中（請查看系統匣圖示）。"
HOTKEY_TAKEN = "無法註冊全域熱鍵 Ctrl+D（可能已被其他程式使用）。仍可使用「自動監聽剪貼簿」或手動貼上。"
GAME_TITLE = "Orrelin Game Helper"
PAGE_TITLE = "Vessamar"


class Failure(Exception):
    pass


def say(msg):
    print(f"wine smoke: {msg}", flush=True)


def check(cond, msg):
    if not cond:
        raise Failure(msg)


def wait_for(what, fn, timeout, interval=0.2):
    """fn's first true value within timeout seconds, else a failure naming what."""
    deadline = time.monotonic() + timeout
    while True:
        value = fn()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {timeout} s")
        time.sleep(interval)


def game_copy(text):
    """The text as the game puts it on the clipboard: every line break \\r\\n."""
    return re.sub(r"(?<!\r)\n", "\r\n", text)


class Smoke:
    def __init__(self, build, work, data):
        self.build = pathlib.Path(build)
        self.work = pathlib.Path(work)
        self.data = pathlib.Path(data)
        self.exe = self.build / "orrelin.exe"
        self.probe_exe = self.build / "tests/wine/orrelin_win_probe.exe"
        self.game_exe = self.build / "tests/wine/orrelin_game_helper.exe"
        self.children = []  # Linux processes this test started, ended by their ids at the end
        self.env = dict(os.environ)
        self.env.pop("ORRELIN_CACHE_DIR", None)
        # A closed port: the preload and the stat lists fail at once and fall back to the built-in data.
        self.env["ORRELIN_TRADE_ORIGIN_INTL"] = "http://127.0.0.1:1"
        self.env["ORRELIN_TRADE_ORIGIN_TW"] = "http://127.0.0.1:1"
        self.env["ORRELIN_RATES_ORIGIN"] = "http://127.0.0.1:1"
        # No Linux browser behind the default handler, should anything fall back to it.
        self.env["WINEDLLOVERRIDES"] = self.env.get("WINEDLLOVERRIDES", "") + ";winebrowser.exe=d"
        self.events = queue.Queue()
        self.timings = {"advanced": [], "plain": []}
        self.game_delays = []
        self.after_copy = []

    # --- small tools ---------------------------------------------------------------------------
    def winpath(self, p):
        return subprocess.run(["winepath", "-w", str(p)], env=self.env, capture_output=True, text=True,
                              check=True).stdout.strip()

    def spawn(self, args, log, stdin=subprocess.DEVNULL, stdout=None):
        """Starts a Linux process (wine for Windows programs); its output goes to WORK_DIR/log."""
        out = open(self.work / log, "wb")
        p = subprocess.Popen(args, env=self.env, stdin=stdin, stdout=stdout or out,
                             stderr=subprocess.STDOUT if stdout is None else out)
        self.children.append(p)
        return p

    def probe(self, *args):
        r = subprocess.run(["wine", str(self.probe_exe), *args], env=self.env, capture_output=True, timeout=90)
        return r.returncode, r.stdout.decode("utf-8", "replace").strip()

    def http(self, path, body=None):
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}",
                                     data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=15) as r:
            return r.status, json.loads(r.read())

    def state(self):
        return self.http("/api/state")[1]

    def listening_ports(self):
        """Ports on 127.0.0.1 in LISTEN state whose sockets a process of this Wine prefix holds."""
        want = f"WINEPREFIX={os.environ['WINEPREFIX']}".encode()
        inodes = set()
        for proc in pathlib.Path("/proc").iterdir():
            if not proc.name.isdigit():
                continue
            try:
                if want not in (proc / "environ").read_bytes().split(b"\0"):
                    continue
                for fd in (proc / "fd").iterdir():
                    m = re.match(r"socket:\[(\d+)\]", os.readlink(fd))
                    if m:
                        inodes.add(m.group(1))
            except OSError:
                continue
        ports = []
        for line in pathlib.Path("/proc/net/tcp").read_text().splitlines()[1:]:
            f = line.split()
            if f[3] == "0A" and f[1].startswith("0100007F:") and f[9] in inodes:
                ports.append(int(f[1].split(":")[1], 16))
        return ports

    def follow_events(self):
        curl = self.spawn(["curl", "-sN", "--noproxy", "*", f"http://127.0.0.1:{self.port}/api/events"],
                          "curl.err", stdout=subprocess.PIPE)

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
        """count events within timeout seconds, then quiet seconds in which no further one comes."""
        got = []
        deadline = time.monotonic() + timeout
        while len(got) < count:
            left = deadline - time.monotonic()
            try:
                got.append(self.events.get(timeout=max(left, 0.01)))
            except queue.Empty:
                if time.monotonic() > deadline:
                    raise Failure(f"{len(got)} of {count} events within {timeout} s: {[e for _, e in got]}")
        time.sleep(quiet)
        extra = self.drain()
        check(not extra, f"unexpected events after {[e.get('type') for _, e in got]}: "
                         f"{[(e.get('type'), e.get('source')) for _, e in extra]}")
        return got

    def ends_with_zero(self, process, what):
        try:
            status = process.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure(f"{what}: the process did not end")
        check(status == 0, f"{what}: exit status {status}")

    def launches(self):
        f = self.work / "browser" / "launches.jsonl"
        return [json.loads(l) for l in f.read_text("utf-8").splitlines()] if f.exists() else []

    def game_lines(self):
        f = self.work / "game.log"
        return [json.loads(l) for l in f.read_text().splitlines()] if f.exists() else []

    def game_log(self):
        """The copies the game was asked for so far."""
        return [c for c in self.game_lines() if "key_ms" in c]

    # --- the steps -----------------------------------------------------------------------------
    def start(self):
        self.local = self.work / "王小明 的資料" / "AppData" / "Local"
        self.local.mkdir(parents=True)
        self.cache = self.local / "Orrelin"
        browser = self.work / "browser"
        browser.mkdir()
        shutil.copy(self.build / "tests/wine/browser/msedge.exe", browser)
        self.env["WINEPATH"] = self.winpath(browser)
        local_win = self.winpath(self.local)
        self.cache_win = local_win + "\\Orrelin"
        # Wine takes LOCALAPPDATA from its registry, so the probe sets it for the program.
        self.main = self.spawn(["wine", str(self.probe_exe), "with-env", "LOCALAPPDATA", local_win,
                                self.winpath(self.exe)], "orrelin.out")

        def serving():
            check(self.main.poll() is None, f"orrelin.exe ended with status {self.main.returncode} before serving")
            for p in self.listening_ports():
                try:
                    with urllib.request.urlopen(f"http://127.0.0.1:{p}/api/state", timeout=5) as r:
                        if r.status == 200:
                            return p
                except (urllib.error.URLError, OSError):
                    pass
            return None
        self.port = wait_for("orrelin.exe serving /api/state", serving, 60, 0.5)
        cfg = self.state()["config"]
        check(cfg["advanced_copy"] is True and cfg["auto_watch_clipboard"] is False, f"start-up settings: {cfg}")
        self.follow_events()
        say(f"started; /api/state on 127.0.0.1:{self.port}")

    def browser_launch(self):
        launch = wait_for("the browser started at start-up", self.launches, 20)
        profile = self.cache_win + "\\browser-profile"
        want = [f"--app=http://127.0.0.1:{self.port}/", "--window-size=540,780", f"--user-data-dir={profile}",
                "--no-first-run", "--no-default-browser-check"]
        check(launch == [want], f"browser arguments: {launch}, wanted {want}")
        check((self.cache / "browser-profile").is_dir(), "profile folder made in the cache folder")
        wait_for("the page window", lambda: self.probe("iconic", PAGE_TITLE)[0] == 0, 20)
        say(f"browser got its five arguments, the profile folder with Chinese and a space as one: {profile}")

    def config_in_localappdata(self):
        self.http("/api/settings", {"advanced_copy": True})
        cfg = self.cache / "config.json"
        check(cfg.is_file(), f"config.json in LOCALAPPDATA\\Orrelin ({cfg})")
        check('"advanced_copy": true' in cfg.read_text("utf-8"), "advanced_copy saved")
        say(f"config.json written to {self.cache_win}\\config.json")

    def second_start(self):
        second = self.spawn(["wine", str(self.exe)], "second.out")
        rc, text = self.probe("close-box", "40")
        check(rc == 0, "the second copy's message box appeared")
        check(text == ALREADY_RUNNING, f"message box text: {text!r}")
        self.ends_with_zero(second, "the second copy after its message box")
        check(self.main.poll() is None and self.state(), "the first copy still runs and serves")
        say("a second start showed its message box, ended with 0 and left the first running")

    def exe_icon(self):
        rc, n = self.probe("exe-icons", self.winpath(self.exe))
        check(rc == 0 and n.isdigit() and int(n) >= 1, f"icons in orrelin.exe's resources: {n!r}")
        say(f"orrelin.exe carries {n} icon resource")

    def start_game(self):
        items = self.data / "items"
        self.plain = game_copy((items / "en/boots-rare-dunerunner-sandals.txt").read_text("utf-8"))
        self.advanced = game_copy((items / "zh/spear-rare-soaring-spear.txt").read_text("utf-8"))
        self.spawn(["wine", str(self.game_exe), self.winpath(items / "en/boots-rare-dunerunner-sandals.txt"),
                    self.winpath(items / "zh/spear-rare-soaring-spear.txt"), self.winpath(self.work) + "\\game.log"],
                   "game.out")
        wait_for("the game window", lambda: self.probe("iconic", GAME_TITLE)[0] == 0, 20)
        wait_for("the game's own first copy", lambda: any("ready_ms" in c for c in self.game_lines()), 30)
        found = subprocess.run(["xdotool", "search", "--name", f"^{GAME_TITLE}$"], env=self.env,
                               capture_output=True, text=True).stdout.split()
        check(len(found) == 1, f"one X window for the game: {found}")
        self.game_window = found[0]

    def hotkey(self, want_text, kind=None, events=1, quiet=1.0):
        """Ctrl+D over the game; the item event that follows (exactly one, unless events says more)."""
        # In front for Windows (the foreground window gets the capture's keys) and for X (the
        # focused X window gets xdotool's, and the game sees the user's Control only then).
        wait_for("the game in front", lambda: self.probe("activate", GAME_TITLE)[0] == 0 and
                 self.probe("foreground")[1] == GAME_TITLE, 10, 0.1)
        subprocess.run(["xdotool", "windowfocus", "--sync", self.game_window], env=self.env, check=True)
        self.drain()
        copies = len(self.game_log())
        # Control stays down for the whole capture, as a player's finger does: the capture then sends
        # only the C under it. (xdotool's own "key ctrl+d" lets Control go a few milliseconds after
        # the D, inside the moment in which the capture tests it: a race no test should run.)
        xdo = lambda *a: subprocess.run(["xdotool", *a], env=self.env, check=True)
        xdo("keydown", "ctrl")
        try:
            t0 = time.time()
            xdo("key", "d")
            got = self.next_events(events, 10, quiet)
        finally:
            xdo("keyup", "ctrl")
        at, ev = got[0]
        check(ev.get("type") == "item" and ev.get("source") == "hotkey",
              f"hot key event: {(ev.get('type'), ev.get('source'), ev.get('message'))}")
        check(ev.get("text") == want_text, f"hot key text: {ev.get('text', '')[:80]!r}")
        # The game logs once its clipboard call returns, which under Wine may be after the copy
        # already reached Orrelin (the first copy of a fresh prefix waits on Wine's clipboard manager).
        log = wait_for("the game's log of its copy", lambda: len(self.game_log()) > copies and self.game_log(), 10)
        check(len(log) == copies + 1, f"the game was asked for one copy, got {len(log) - copies}")
        if kind:
            self.timings[kind].append((at - t0) * 1000)
            self.game_delays.append(log[-1]["key_ms"] - t0 * 1000)
            self.after_copy.append(at * 1000 - log[-1]["copied_ms"])
        return log[-1]

    def hotkeys(self):
        self.start_game()
        copy = self.hotkey(self.advanced)  # the first also loads the Chinese stat list
        check(copy["advanced"], "advanced_copy on: the game got Ctrl+Alt+C")
        wait_for("the page raised after the hot key", lambda: self.probe("foreground")[1] == PAGE_TITLE, 5)
        for _ in range(5):
            self.hotkey(self.advanced, "advanced")
        say("Ctrl+D: one item event per press, source hotkey, the advanced text; the page came to the front")

        self.http("/api/settings", {"advanced_copy": False})
        self.hotkey(self.plain)  # the English stat list's first use
        for _ in range(3):
            copy = self.hotkey(self.plain, "plain")
            check(not copy["advanced"], "advanced_copy off: the game got Ctrl+C")
        say("advanced_copy off: Ctrl+C and the plain text")

    def xclip(self, text):
        p = self.spawn(["xclip", "-selection", "clipboard", "-i", "-quiet"], "xclip.err", stdin=subprocess.PIPE)
        p.stdin.write(text.encode("utf-8"))
        p.stdin.close()
        return p

    def watch(self):
        self.drain()
        self.http("/api/settings", {"auto_watch_clipboard": True})
        (_, ev), = self.next_events(1, 5, 0.5)
        check(ev == {"type": "watch", "enabled": True}, f"watch event: {ev}")

        item = (self.data / "items/zh/wand-rare-dueling-wand.txt").read_text("utf-8")
        self.xclip(item)
        (_, ev), = self.next_events(1, 10, 2.0)
        check(ev.get("type") == "item" and ev.get("source") == "watch", f"watch item: {ev.get('type')}")
        # Wine hands X text on with \r\n line breaks.
        check(ev.get("text", "").replace("\r\n", "\n") == item, f"watch text: {ev.get('text', '')[:80]!r}")
        say("watch on: a copy by an X program gave one item event, source watch")

        self.xclip("just some words from a chat\n")
        time.sleep(2.5)
        extra = self.drain()
        check(not extra, f"ordinary text gave events: {[e for _, e in extra]}")
        say("watch on: ordinary text gave no event")

        self.hotkey(self.plain, quiet=2.5)
        say("watch on: a hot-key capture gave its one event and no second one from the watch")

    def menu(self):
        for want in (False, True):
            self.drain()
            check(self.probe("command", "1002")[0] == 0, "the hidden window OrrelinTrayWindow was found")
            (_, ev), = self.next_events(1, 5, 0.3)
            check(ev == {"type": "watch", "enabled": want}, f"1002 watch event: {ev}")
            check(self.state()["config"]["auto_watch_clipboard"] is want, "1002 changed the saved setting")
        say("menu 1002 twice: the watch off and on again, each seen in /api/state and as a watch event")

        # The tray icon's own callbacks, as the notification area sends them after a click.
        check(self.probe("tray", "0x205")[0] == 0, "right button up posted")
        rc, _ = self.probe("menu", "10")
        check(rc == 0, f"right click: the menu opened and closed again (probe status {rc})")
        say("tray callback, right button: the popup menu opened and was cancelled")

        for how, args in (("menu 1001", ("command", "1001")), ("left click", ("tray", "0x202")),
                          ("double click", ("tray", "0x203"))):
            self.probe("activate", GAME_TITLE)
            self.probe("minimise", PAGE_TITLE)
            wait_for("the page minimised", lambda: self.probe("iconic", PAGE_TITLE)[1] == "1", 5)
            self.probe(*args)
            wait_for(f"{how} restored the page", lambda: self.probe("iconic", PAGE_TITLE)[1] == "0", 5)
            wait_for(f"{how} brought the page to the front", lambda: self.probe("foreground")[1] == PAGE_TITLE, 5)
        check(len(self.launches()) == 1, f"an open page was never opened again: {len(self.launches())} starts")
        say("menu 1001, tray left click and double click: the minimised page restored and in front; "
            "one browser start in the whole run")

        check(self.probe("command", "1003")[0] == 0, "1003 posted")
        self.ends_with_zero(self.main, "1003")
        say("menu 1003: orrelin.exe ended with status 0")

    def default_handler(self):
        """A run with Ctrl+D taken by another program and no browser: the hot key's message, then
        the page through the system's handler for web addresses."""
        self.probe("close", PAGE_TITLE)
        wait_for("the page window closed", lambda: self.probe("iconic", PAGE_TITLE)[0] != 0, 10)
        # The stand-in browser as the handler of http addresses, as a default browser registers itself.
        handler = f'"{self.winpath(self.work / "browser" / "msedge.exe")}" "%1"'
        subprocess.run(["wine", "reg", "add", "HKCR\\http\\shell\\open\\command", "/ve", "/d", handler, "/f"],
                       env=self.env, check=True, capture_output=True)
        self.env.pop("WINEPATH")  # no msedge.exe on PATH any more, none installed
        holder = self.spawn(["wine", str(self.probe_exe), "hold-hotkey", "120"], "holder.out")
        wait_for("Ctrl+D held by another program", lambda: b"held" in (self.work / "holder.out").read_bytes(), 20)
        before = len(self.launches())
        main = self.spawn(["wine", str(self.exe)], "orrelin-2.out")
        rc, text = self.probe("close-box", "40")
        check(rc == 0 and text == HOTKEY_TAKEN, f"the hot key's message box: {text!r}")
        say("Ctrl+D taken by another program: the message box said so and the shell went on")
        launch = wait_for("a start through the default handler", lambda: self.launches()[before:], 30)
        check(len(launch) == 1 and len(launch[0]) == 1 and re.fullmatch(r"http://127\.0\.0\.1:\d+/", launch[0][0]),
              f"the handler's arguments: {launch}")
        wait_for("the tray window of the second run", lambda: self.probe("command", "1003")[0] == 0, 20)
        self.ends_with_zero(main, "the run without a browser")
        holder.kill()
        say(f"no browser: ShellExecuteW opened {launch[0][0]} with the default handler")

    def report(self):
        for kind, ms in self.timings.items():
            if ms:
                say(f"hot key to item event ({kind} copy): median {statistics.median(ms):.0f} ms, "
                    f"min {min(ms):.0f}, max {max(ms):.0f} over {len(ms)}")
        if self.game_delays:
            say(f"  of which: key press to the game's Ctrl+C median {statistics.median(self.game_delays):.0f} ms; "
                f"the game's copy to the event median {statistics.median(self.after_copy):.0f} ms")

    def stop_children(self):
        for p in self.children:
            if p.poll() is None:
                p.kill()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    pass


def main():
    build, work, data = sys.argv[1:4]
    smoke = Smoke(build, work, data)
    t0 = time.monotonic()
    try:
        smoke.start()
        smoke.browser_launch()
        smoke.config_in_localappdata()
        smoke.second_start()
        smoke.exe_icon()
        smoke.hotkeys()
        smoke.watch()
        smoke.menu()
        smoke.default_handler()
        smoke.report()
    except Failure as e:
        say(f"FAILED: {e}")
        for log in ("orrelin.out", "second.out", "game.out"):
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
