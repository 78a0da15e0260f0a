#!/usr/bin/python3
"""End-to-end checks of the built charcount program.

Runs it in a private Xvfb with its own D-Bus session and accessibility bus, drives it with real
X input (xdotool) and reads what it shows the way a screen reader does (AT-SPI via pyatspi).
openbox manages the windows, so they get frames and can be minimised as on a desktop.

usage: /usr/bin/python3 e2e.py PATH/TO/charcount PATH/TO/charcount_dragsource [PATH/TO/charcount_clipboardowner] [--screenshots DIR]
"""

import argparse
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

MAIN_TITLE = "Сколько символов в тексте?"
SECRET_TITLE = "Вы любопытный человек!"
COUNT_CAPTION = "Количество символов в тексте:"
SECRET_COUNT_CAPTION = "Население марса составляет:"
ABOUT_TITLE = "Справка к программе"
SITE = "http://bramcel.example/"
CYRILLIC = "мир"
MENU_ITEMS = ["Обрабатывать переводы строк?", "Секретный параметр", "О программе..."]
MEMO_NAME = "Текст"
HINT = "Введите сюда текст, в котором нужно сосчитать количество символов."
PROGRESS_NAME = "Загрузка текста"


def spoken(caption, count):
    """The caption label as a screen reader has it: it names the text box, count and all."""
    return caption.rstrip(":") + " " + count

TIMEOUT = 5.0
COUNT_PAUSE = 1.0  # how long the text rests before the count is told

pyatspi = None  # imported once the private buses exist: libatspi binds to the bus it first sees
GLib = None


class CheckFailed(Exception):
    pass


def expect(cond, message):
    if not cond:
        raise CheckFailed(message)


# ---------------------------------------------------------------------------------------------
# Processes


def _die_with_parent():
    # If this script is killed outright (e.g. a ctest timeout), take the children down with it.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Session:
    """Xvfb, the D-Bus session (which activates the AT-SPI bus and registry), and charcount."""

    def __init__(self, binary, tmp):
        self.binary = binary
        self.tmp = tmp
        self.procs = []  # each started in its own process group, killed as a group
        self.app = None
        self.xvfb = None
        self.files = []
        self.env = dict(os.environ)
        for var in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE",
                    "QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_QPA_PLATFORM",
                    "WAYLAND_DISPLAY", "BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"):
            self.env.pop(var, None)
        runtime = os.path.join(tmp, "runtime")
        os.mkdir(runtime, 0o700)
        # Keeps the accessibility bus socket private to this run instead of ~/.cache/at-spi.
        self.env["XDG_RUNTIME_DIR"] = runtime
        self.env["LC_ALL"] = "C.UTF-8"
        self.env.pop("LANGUAGE", None)

    def _spawn(self, argv, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        proc = subprocess.Popen(argv, env=self.env, start_new_session=True,
                                preexec_fn=_die_with_parent, **kw)
        self.procs.append(proc)
        return proc

    def x_server_trouble(self):
        if self.xvfb is None:
            return None
        if self.xvfb.poll() is not None:
            return f"the X server exited with {self.xvfb.returncode}"
        if not x_reachable(self.display):
            return f"the X server {self.display} cannot be reached"
        return None

    @staticmethod
    def _read_line(fd, timeout, what):
        deadline = time.monotonic() + timeout
        data = b""
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            expect(left > 0 and select.select([fd], [], [], left)[0], f"{what} did not start")
            chunk = os.read(fd, 256)
            expect(chunk, f"{what} exited during start-up")
            data += chunk
        return data.decode().strip()

    def start_x(self):
        # A display of our own, away from the low numbers other tools assume, and started so that
        # Xvfb takes the usual /tmp/.XN-lock (-displayfd skips it, leaving the number up for grabs).
        first = 100 + os.getpid() % 400
        for n in range(first, first + 50):
            if _display_in_use(n):
                continue
            xvfb = self._spawn(["Xvfb", f":{n}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                "-noreset"],
                               stdout=subprocess.DEVNULL, stderr=self._log_file("xvfb"))
            deadline = time.monotonic() + 10
            while xvfb.poll() is None and not x_reachable(f":{n}"):
                expect(time.monotonic() < deadline, f"Xvfb :{n} did not start")
                time.sleep(0.02)
            if xvfb.poll() is None:
                self.xvfb = xvfb
                self.display = f":{n}"
                self.env["DISPLAY"] = self.display
                return
            self.procs.remove(xvfb)  # lost a race for this number; try the next
        raise CheckFailed(f"no free X display in :{first}..:{first + 49}")

    def start_wm(self):
        config = os.path.join(self.tmp, "config")
        os.mkdir(config)
        env = dict(self.env, XDG_CONFIG_HOME=config)  # openbox's defaults, not the caller's
        proc = subprocess.Popen(["openbox", "--sm-disable"], env=env, start_new_session=True,
                                preexec_fn=_die_with_parent, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=self._log_file("openbox"))
        self.procs.append(proc)
        deadline = time.monotonic() + 10
        while "window id" not in xprop_root("_NET_SUPPORTING_WM_CHECK", self.env):
            expect(proc.poll() is None, f"openbox exited with {proc.returncode}")
            expect(time.monotonic() < deadline, "openbox did not start")
            time.sleep(0.05)

    def start_buses(self):
        dbus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=self._log_file("dbus"))
        address = self._read_line(dbus.stdout.fileno(), 10, "dbus-daemon")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # What a screen reader does on start: tell toolkits that assistive technology listens.
        # The call also activates at-spi-bus-launcher, which then runs in the bus's process group.
        deadline = time.monotonic() + 10
        while True:
            r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                                "string:org.a11y.Status", "string:IsEnabled",
                                "variant:boolean:true"],
                               env=self.env, capture_output=True, text=True, timeout=10)
            if r.returncode == 0:
                break
            expect(time.monotonic() < deadline,
                   f"cannot enable the accessibility bus: {r.stderr.strip()}")
            time.sleep(0.1)
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                                    "XDG_RUNTIME_DIR") if k in self.env})

    def start_app(self, path_prefix):
        self.env["PATH"] = path_prefix + os.pathsep + self.env.get("PATH", "/usr/bin:/bin")
        self.app = self._spawn([self.binary], stdout=subprocess.DEVNULL,
                               stderr=self._log_file("charcount"))

    def log(self, name):
        return os.path.join(self.tmp, name + ".log")

    def _log_file(self, name):
        f = open(self.log(name), "w")
        self.files.append(f)
        return f

    def stop(self):
        # Newest first, one group at a time, so nothing outlives the X server or bus it uses.
        for proc in reversed(self.procs):
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(proc.pid, sig)
                except (ProcessLookupError, PermissionError):
                    pass
                try:
                    proc.wait(3)
                    break
                except subprocess.TimeoutExpired:
                    pass
            # What the group's leader started (the bus's activated services) may outlive it.
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        for f in self.files:
            f.close()


# ---------------------------------------------------------------------------------------------
# X input and windows


def _display_in_use(n):
    if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
        return True
    with open("/proc/net/unix") as f:
        return f"@/tmp/.X11-unix/X{n}\n" in f.read()


def _libx11():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def x_reachable(display):
    x11 = _libx11()
    dpy = x11.XOpenDisplay(display.encode())
    if dpy:
        x11.XCloseDisplay(dpy)
    return bool(dpy)


def xdo(*args):
    r = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=10)
    expect(r.returncode == 0, f"xdotool {' '.join(map(str, args))} failed: {r.stderr.strip()}")
    return r.stdout.strip()


def pointer_to(x, y):
    """Move the pointer; xdotool's --sync would wait forever for a move to where it already is."""
    shell = dict(line.split("=", 1) for line in xdo("getmouselocation", "--shell").split())
    if (int(shell["X"]), int(shell["Y"])) != (x, y):
        xdo("mousemove", "--sync", x, y)


def click(x, y, button=1):
    pointer_to(x, y)
    xdo("click", button)


def x_windows(pid):
    """Visible X windows of the process: {window id: title}."""
    r = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid),
                        "--name", ""], capture_output=True, text=True, timeout=10)
    return {int(w): xdo("getwindowname", w) for w in r.stdout.split()}


def x_transient_for(window):
    """The window that the window manager keeps this one above (WM_TRANSIENT_FOR), or None."""
    r = subprocess.run(["xprop", "-id", str(window), "WM_TRANSIENT_FOR"],
                       capture_output=True, text=True, timeout=10)
    words = r.stdout.split()
    return int(words[-1], 16) if "#" in words else None


def xprop_root(prop, env=None):
    r = subprocess.run(["xprop", "-root", prop], capture_output=True, text=True, timeout=10,
                       env=env)
    return r.stdout


def xprop(window, prop):
    r = subprocess.run(["xprop", "-id", str(window), prop], capture_output=True, text=True,
                       timeout=10)
    return r.stdout


def x_numbers(window, prop):
    """The values of a 32-bit property as integers, [] when it is not set."""
    r = subprocess.run(["xprop", "-id", str(window), "-notype", "-f", prop, "32c", prop],
                       capture_output=True, text=True, timeout=10)
    _, _, values = r.stdout.partition("=")
    return [int(v, 0) for v in values.replace(",", " ").split()]


def outer_frame(window):
    """(x, y, width, height) of the window with the frame its window manager drew around it."""
    r = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True,
                       timeout=10)
    info = dict(line.strip().split(":", 1) for line in r.stdout.splitlines()
                if ":" in line and line.startswith("  "))
    x, y = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
    w, h = int(info["Width"]), int(info["Height"])
    extents = x_numbers(window, "_NET_FRAME_EXTENTS")
    expect(len(extents) == 4, f"the window manager gave no frame extents: {extents}")
    left, right, top, bottom = extents
    return x - left, y - top, w + left + right, h + top + bottom


def icon_sizes(window):
    """The sizes of the images that _NET_WM_ICON carries: width, height, then the pixels."""
    data, sizes = x_numbers(window, "_NET_WM_ICON"), []
    while len(data) >= 2:
        w, h = data[0], data[1]
        sizes.append((w, h))
        data = data[2 + w * h:]
    return sorted(sizes)


def x_window_types(window):
    r = subprocess.run(["xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE"],
                       capture_output=True, text=True, timeout=10)
    return r.stdout


def add_keys(letters):
    """Put the letters on spare keycodes, as a keyboard layout that has them would.

    Otherwise xdotool binds a spare keycode for each such letter and unbinds it right after the
    key press; Qt reloads its keymap when told of the change, may already see the key unbound,
    and drops the letter.
    """
    x11 = _libx11()
    x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_int)]
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_int)]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    dpy = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    expect(dpy, "cannot open the X display")
    try:
        low, high, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        x11.XDisplayKeycodes(dpy, ctypes.byref(low), ctypes.byref(high))
        count = high.value - low.value + 1
        syms = x11.XGetKeyboardMapping(dpy, low.value, count, ctypes.byref(per))
        spare = [low.value + k for k in range(count)
                 if not any(syms[k * per.value + j] for j in range(per.value))]
        x11.XFree(syms)
        letters = sorted(set(letters))
        expect(len(spare) >= len(letters), "not enough spare keycodes")
        for code, letter in zip(reversed(spare), letters):
            keysym = (ctypes.c_ulong * 1)(0x1000000 | ord(letter))
            x11.XChangeKeyboardMapping(dpy, code, 1, keysym, 1)
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


def request_close(window):
    """Send WM_DELETE_WINDOW, the close request a window manager sends on the title bar's X."""
    x11 = _libx11()
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    expect(dpy, "cannot open the X display")
    try:
        ev = XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        expect(x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev)), "XSendEvent failed")
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


# ---------------------------------------------------------------------------------------------
# Accessibility tree


def pump():
    ctx = GLib.MainContext.default()
    while ctx.iteration(False):
        pass


def wait_until(probe, what, timeout=TIMEOUT):
    """Poll probe() (returning (ok, shown)) until ok; fail with the last thing shown."""
    deadline = time.monotonic() + timeout
    while True:
        pump()
        ok, shown = probe()
        if ok:
            return shown
        if time.monotonic() > deadline:
            raise CheckFailed(f"{what}: still {shown!r} after {timeout:g}s")
        time.sleep(0.02)


def wait_equal(read, expected, what, timeout=TIMEOUT):
    def probe():
        value = read()
        return value == expected, value
    wait_until(probe, f"{what} should be {expected!r}", timeout)


def wait_found(find, what, timeout=TIMEOUT):
    def probe():
        found = find()
        return found is not None, found
    return wait_until(probe, what, timeout)


def fresh(acc):
    acc.clear_cache()
    return acc


def children(acc):
    fresh(acc)
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def extents(acc):
    e = fresh(acc).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def centre(acc):
    x, y, w, h = extents(acc)
    return x + w // 2, y + h // 2


def has_state(acc, state):
    return fresh(acc).getState().contains(state)


def text_of(acc):
    return fresh(acc).queryText().getText(0, -1)


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        try:
            if app.name == "charcount" and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away while we looked
            pass
    return None


class Ui:
    """The program as a screen reader sees it."""

    def __init__(self, session):
        self.pid = session.app.pid
        self.menus = []
        pyatspi.Registry.registerEventListener(self._on_showing, "object:state-changed:showing")
        self.app = wait_found(lambda: find_app(self.pid), "charcount on the accessibility bus",
                              timeout=10)
        self.main = wait_until(lambda: self._window(MAIN_TITLE), "main window")
        self.main_x = self.x_window(MAIN_TITLE)

    def _on_showing(self, event):
        # Qt leaves popup menus out of the application's children; they are announced instead.
        try:
            if event.detail1 and event.source.getRole() == pyatspi.ROLE_POPUP_MENU:
                self.menus.append(event.source)
        except Exception:
            pass

    def _window(self, title):
        names = []
        for w in children(self.app):
            names.append(w.name)
            if w.name == title and has_state(w, pyatspi.STATE_SHOWING):
                return True, w
        return False, names

    def window(self, title):
        return wait_until(lambda: self._window(title), f"window {title!r}")

    def x_window(self, title):
        def probe():
            wins = x_windows(self.pid)
            ids = [w for w, name in wins.items() if name == title]
            return bool(ids), ids[0] if ids else sorted(wins.values())
        return wait_until(probe, f"X window {title!r}")

    def memo(self):
        texts = [c for c in children(self.main) if c.getRole() == pyatspi.ROLE_TEXT]
        expect(len(texts) == 1, f"expected one text box in the main window, found {len(texts)}")
        return texts[0]

    def progress(self):
        """The strip a long read shows in the text box, as {role name: [objects]}, while it is
        showing; None otherwise."""
        for strip in children(self.memo()):
            if strip.name == PROGRESS_NAME and has_state(strip, pyatspi.STATE_SHOWING):
                parts = {}
                for part in children(strip):
                    parts.setdefault(part.getRoleName(), []).append(part)
                return parts
        return None

    def labels(self):
        """(caption label, count label): left and right of the line under the text box."""
        labels = sorted((c for c in children(self.main) if c.getRole() == pyatspi.ROLE_LABEL),
                        key=lambda c: extents(c)[0])
        expect(len(labels) == 2, f"expected two labels in the main window, found "
                                 f"{[l.name for l in labels]}")
        return labels

    def count_label(self):
        return self.labels()[1]

    def wait_count(self, expected, why, timeout=TIMEOUT):
        label = self.count_label()
        wait_equal(lambda: fresh(label).name, expected, f"count label {why}", timeout)

    def wait_memo_text(self, expected, why):
        memo = self.memo()
        wait_equal(lambda: text_of(memo), expected, f"text box {why}")

    def focus_main(self):
        xdo("windowfocus", "--sync", self.main_x)
        memo = self.memo()
        wait_until(lambda: (has_state(memo, pyatspi.STATE_FOCUSED), "not focused"),
                   "text box has the keyboard focus once the main window is focused")

    def clear_text(self):
        self.focus_main()
        xdo("key", "ctrl+a", "BackSpace")
        self.wait_memo_text("", "after select all + BackSpace")
        self.wait_count("0", "for an empty text box")

    def open_menu(self, x, y):
        self.menus.clear()
        click(x, y, 3)
        wait_until(lambda: (bool(self.menus), "no popup menu"),
                   f"context menu after a right click at ({x},{y})")
        menu = self.menus[-1]
        names = [c.name for c in children(menu)]
        expect(names == MENU_ITEMS, f"context menu items are {names}")
        return menu

    def choose(self, menu, item):
        entry = children(menu)[MENU_ITEMS.index(item)]
        click(*centre(entry))
        wait_until(lambda: (not has_state(menu, pyatspi.STATE_SHOWING), "showing"),
                   f"menu closes after clicking {item!r}")

    def item_checked(self, menu, item):
        return has_state(children(menu)[MENU_ITEMS.index(item)], pyatspi.STATE_CHECKED)


def settle():
    """Give a just-shown window a moment to paint before it is photographed."""
    deadline = time.monotonic() + 0.2
    while time.monotonic() < deadline:
        pump()
        time.sleep(0.02)


def screenshot(path, boxes):
    left = max(0, min(b[0] for b in boxes) - 10)
    top = max(0, min(b[1] for b in boxes) - 10)
    right = max(b[0] + b[2] for b in boxes) + 10
    bottom = max(b[1] + b[3] for b in boxes) + 10
    subprocess.run(["import", "-window", "root", "-crop",
                    f"{right - left}x{bottom - top}+{left}+{top}", "+repage", path],
                   check=True, timeout=20, capture_output=True)


# ---------------------------------------------------------------------------------------------
# Checks, in order: they share one running program.


def check_starts(ctx):
    ui = ctx.ui
    expect(ui.main_x in x_windows(ui.pid), "main X window not found")
    x, y, w, h = extents(ui.main)
    expect((w, h) == (276, 154), f"main window client size is {w}x{h}")
    mx, my, mw, mh = extents(ui.memo())
    expect((mx - x, my - y, mw, mh) == (8, 8, 258, 106),
           f"text box at client ({mx - x},{my - y}) {mw}x{mh}")
    caption, count = ui.labels()
    expect(caption.name == spoken(COUNT_CAPTION, "0"), f"caption label reads {caption.name!r}")
    expect(count.name == "0", f"count label reads {count.name!r} at start")
    cx, cy, _, _ = extents(count)
    expect((cx - x, cy - y) == (184, 129), f"count label at client ({cx - x},{cy - y})")
    expect(text_of(ui.memo()) == "", "text box is not empty at start")
    ui.focus_main()


def check_counts(ctx):
    ui = ctx.ui
    ui.clear_text()
    xdo("type", "abc")
    ui.wait_count("3", "after typing 'abc'")
    xdo("key", "BackSpace")
    ui.wait_count("2", "after BackSpace")
    xdo("key", "Return")
    xdo("type", CYRILLIC)
    # The Cyrillic keys arrive after Return, so once they show, Return has been handled.
    ui.wait_memo_text("ab" + CYRILLIC, "Return must not insert a line break by default")
    ui.wait_count("5", "after typing 'мир'")


def check_line_break_option(ctx):
    ui = ctx.ui
    ui.clear_text()
    x, y, w, h = extents(ui.main)
    menu = ui.open_menu(x + w - 10, y + h - 10)  # window background right of the count
    if ctx.screenshots:
        settle()
        screenshot(os.path.join(ctx.screenshots, "main-with-menu.png"),
                   [(x, y, w, h), extents(menu)])
    expect(not ui.item_checked(menu, MENU_ITEMS[0]), "line break option checked at start")
    ui.choose(menu, MENU_ITEMS[0])

    xdo("type", "ab")
    xdo("key", "Return")
    xdo("type", "x")
    ui.wait_memo_text("ab\nx", "once line breaks are enabled, Return starts a new line")
    ui.wait_count("4", "for 'ab', a line break and 'x'")

    xdo("key", "F5")
    ui.wait_count("3", "right after F5 turns line breaks off")

    # Turning the option on again from the menu recounts the text already there.
    menu = ui.open_menu(*centre(ui.count_label()))
    expect(not ui.item_checked(menu, MENU_ITEMS[0]), "menu still shows the option F5 turned off")
    ui.choose(menu, MENU_ITEMS[0])
    ui.wait_count("4", "right after the menu turns line breaks on")


def check_secret_option(ctx):
    ui = ctx.ui
    for title, caption in ((SECRET_TITLE, SECRET_COUNT_CAPTION), (MAIN_TITLE, COUNT_CAPTION)):
        menu = ui.open_menu(*centre(ui.labels()[0]))
        ui.choose(menu, MENU_ITEMS[1])
        wait_equal(lambda: fresh(ui.main).name, title, "main window's accessible name")
        wait_equal(lambda: xdo("getwindowname", ui.main_x), title, "main window's X title")
        wait_equal(lambda: fresh(ui.labels()[0]).name, spoken(caption, fresh(ui.labels()[1]).name),
                   "caption label")


def check_about(ctx):
    ui = ctx.ui
    ui.focus_main()
    xdo("key", "F1")
    about = ui.window(ABOUT_TITLE)
    about_x = ui.x_window(ABOUT_TITLE)
    # A window of its own, not one that the main window owns: owned, it would keep the main
    # window's shortcuts alive while it is active.
    expect(x_transient_for(about_x) != ui.main_x, "About is owned by the main window")
    expect("_NET_WM_WINDOW_TYPE_UTILITY" in x_window_types(about_x),
           f"About is not a tool window: {x_window_types(about_x).strip()}")

    links = [c for c in children(about)
             if c.getRole() == pyatspi.ROLE_LINK and c.name == "Сайт: " + SITE]
    expect(len(links) == 1, f"no label shows {SITE!r}; the About window's labels read "
                            f"{[c.name for c in children(about) if c.name]}")
    # Click inside the part of the label that lies within the window.
    lx, ly, lw, lh = extents(links[0])
    ax, ay, aw, ah = extents(about)
    left, right = max(lx, ax), min(lx + lw, ax + aw)
    top, bottom = max(ly, ay), min(ly + lh, ay + ah)
    expect(left < right and top < bottom, "link label lies outside the About window")
    if ctx.screenshots:
        settle()
        screenshot(os.path.join(ctx.screenshots, "about.png"), [(ax, ay, aw, ah)])
    click((left + right) // 2, (top + bottom) // 2)

    log = ctx.xdg_open_log
    wait_until(lambda: (os.path.exists(log), "xdg-open not run"), "link opens the site")
    time.sleep(0.3)  # a second launch from the same click would land within this
    with open(log, encoding="utf-8") as f:
        opened = f.read()
    expect(opened == SITE + "\n", f"xdg-open was run as {opened!r}")


def check_close(ctx):
    ui = ctx.ui
    app = ctx.session.app
    expect(app.poll() is None, f"charcount already exited with {app.returncode}")
    request_close(ui.main_x)
    try:
        rc = app.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        raise CheckFailed(f"still running {TIMEOUT:g}s after the main window was asked to close "
                          f"(open windows: {sorted(x_windows(app.pid).values())})")
    expect(rc == 0, f"exit code {rc}")


SCREEN_CENTRE = (640, 512)
ICON_SIZES = [(16, 16), (32, 32)]
MWM_FUNC_ALL, MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE = 0x1, 0x8, 0x10, 0x20


def wait_frame_centred(window, what):
    # The frame's size is known only once the window manager has framed the window.
    def probe():
        x, y, w, h = outer_frame(window)
        centre = (x + w / 2, y + h / 2)
        ok = all(abs(c - s) <= 1 for c, s in zip(centre, SCREEN_CENTRE))
        return ok, f"outer frame {w}x{h} at ({x},{y}), centred at {centre}"
    wait_until(probe, f"{what} centred on the screen by its outer frame")


def expect_our_icon(window, what):
    sizes = icon_sizes(window)
    expect(sizes == ICON_SIZES, f"{what}'s _NET_WM_ICON carries the sizes {sizes}")


def x_state(window):
    """'Normal', 'Iconic' or '' (withdrawn) from WM_STATE, and whether the window is mapped."""
    state = xprop(window, "WM_STATE")
    name = next((n for n in ("Normal", "Iconic") if f"window state: {n}" in state), "")
    r = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True,
                       timeout=10)
    return name, "IsViewable" in r.stdout


def check_main_window_on_the_desktop(ctx):
    ui = ctx.ui
    wait_frame_centred(ui.main_x, "main window")
    expect_our_icon(ui.main_x, "main window")
    # What Qt makes of any top-level widget; screen readers take it for the window.
    expect(fresh(ui.main).getRole() == pyatspi.ROLE_FILLER,
           f"main window's role is {ui.main.getRoleName()!r}")


def pump_for(seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pump()
        time.sleep(0.02)


def check_screen_reader_hears_the_count(ctx):
    ui = ctx.ui
    memo = ui.memo()
    expect((memo.name, memo.description) == (MEMO_NAME, HINT),
           f"text box's accessible name and description are {memo.name!r}, {memo.description!r}")
    ui.count_label()  # still one of the two labels
    told = []

    def on_description(event):
        try:
            source = fresh(event.source)
            # The count label's description holds the count's details and follows every key.
            if source.getRole() != pyatspi.ROLE_LABEL:
                told.append((source.getRole(), source.name, event.any_data))
        except Exception as e:  # noqa: BLE001 - report whatever went wrong as what was told
            told.append(("error", str(e)))
    pyatspi.Registry.registerEventListener(on_description,
                                           "object:property-change:accessible-description")
    try:
        ui.clear_text()
        pause = COUNT_PAUSE + 0.5
        pump_for(pause)
        told.clear()
        # Steady typing, a key every 300 ms for 3 s, is never interrupted by the count.
        typed = "abcdefghij"
        xdo("type", "--delay", "300", typed)
        pump_for(COUNT_PAUSE / 2)
        expect(not told, f"told {told} before the typing paused")
        wait_until(lambda: (bool(told), told), "a description change once typing pauses")
        pump_for(pause)
        expected = [(pyatspi.ROLE_TEXT, MEMO_NAME, spoken(COUNT_CAPTION, str(len(typed))))]
        expect(told == expected, f"expected the description changes {expected}, got {told}")
        expect(has_state(memo, pyatspi.STATE_FOCUSED), "the told text box is not focused")
    finally:
        pyatspi.Registry.deregisterEventListener(on_description,
                                                 "object:property-change:accessible-description")


def check_about_window_on_the_desktop(ctx):
    ui = ctx.ui
    about = ui.window(ABOUT_TITLE)
    about_x = ui.x_window(ABOUT_TITLE)
    # A secondary window: screen readers announce it with the texts that describe it.
    expect(fresh(about).getRole() == pyatspi.ROLE_DIALOG,
           f"About window's role is {about.getRoleName()!r}")
    wait_frame_centred(about_x, "About window")
    expect_our_icon(about_x, "About window")
    # openbox keeps minimise and maximise allowed whatever a window asks, so what the window asks
    # of its window manager is checked instead.
    hints = x_numbers(about_x, "_MOTIF_WM_HINTS")
    functions = hints[1] if len(hints) >= 2 and hints[0] & 1 else MWM_FUNC_ALL
    expect(functions & MWM_FUNC_CLOSE and
           not functions & (MWM_FUNC_ALL | MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE),
           f"About window asks for the functions {functions:#x}, not a close box only")
    links = [c for c in children(about) if c.getRole() == pyatspi.ROLE_LINK]
    expect(len(links) == 1, "no link in the About window")
    action = links[0].queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    expect("press" in [n.lower() for n in names], f"the link's actions are {names}")

    place = outer_frame(about_x)[:2]
    for leave, left_state in (("windowminimize", ("Iconic", False)), ("Escape", ("", False))):
        if leave == "Escape":
            xdo("windowactivate", "--sync", about_x)
            xdo("key", "Escape")
        else:
            xdo(leave, "--sync", about_x)
        wait_equal(lambda: x_state(about_x), left_state, f"About window after {leave}")
        ui.focus_main()
        xdo("key", "F1")
        # Shown again after being hidden, it may be a new X window.
        about_x = ui.x_window(ABOUT_TITLE)
        wait_equal(lambda: x_state(about_x), ("Normal", True), f"About window after {leave}, F1")
        wait_equal(lambda: int(xdo("getactivewindow")), about_x,
                   f"active window after {leave}, F1")
        wait_equal(lambda: outer_frame(about_x)[:2], place,
                   f"About window's place after {leave}, F1")


CHECKS = [check_starts, check_main_window_on_the_desktop, check_counts,
          check_screen_reader_hears_the_count, check_line_break_option, check_secret_option,
          check_about, check_about_window_on_the_desktop, check_close]


# ---------------------------------------------------------------------------------------------


class Context:
    pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("dragsource", help="the built charcount_dragsource, for the drop checks")
    parser.add_argument("clipboardowner", nargs="?",
                        help="the built charcount_clipboardowner, for the checks of a paste that "
                             "never arrives; without it they are left out")
    parser.add_argument("clipboardreader", nargs="?",
                        help="the built charcount_clipboardreader, for the check of a reader that "
                             "stops in the middle of our copy; without it that check is left out")
    parser.add_argument("--screenshots", metavar="DIR")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    for program in (binary, args.dragsource,
                    *filter(None, [args.clipboardowner, args.clipboardreader])):
        if not os.access(program, os.X_OK):
            parser.error(f"{program} is not an executable")
    for tool in ("Xvfb", "openbox", "xdotool", "dbus-daemon", "dbus-send", "xprop", "xwininfo",
                 "import", "xclip"):
        if not shutil.which(tool):
            parser.error(f"{tool} not found on PATH")

    def on_signal(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGALRM, on_signal)
    signal.alarm(160)  # everything below is bounded, but never outlive ctest's timeout

    ctx = Context()
    ctx.screenshots = args.screenshots
    ctx.dragsource = os.path.abspath(args.dragsource)
    ctx.clipboardowner = args.clipboardowner and os.path.abspath(args.clipboardowner)
    ctx.clipboardreader = args.clipboardreader and os.path.abspath(args.clipboardreader)
    sys.dont_write_bytecode = True  # no __pycache__ in the source tree
    import clipboard_check
    import drop_check
    import wrap_check
    # Before the About window opens over the main window; a module run alone brings its own.
    checks = CHECKS
    if check_about in CHECKS:
        at = CHECKS.index(check_about)
        checks = CHECKS[:at] + drop_check.CHECKS + wrap_check.CHECKS + CHECKS[at:]
    # Last before the close, which then ends a program that owns a 50 MB clipboard.
    if check_close in checks:
        at = checks.index(check_close)
        needs_owner = [] if ctx.clipboardowner else clipboard_check.NEED_THE_FAILING_OWNER
        if not ctx.clipboardreader:
            needs_owner = needs_owner + clipboard_check.NEED_THE_STALLING_READER
        checks = (checks[:at] + [c for c in clipboard_check.CHECKS if c not in needs_owner] +
                  checks[at:])
    if ctx.screenshots:
        os.makedirs(ctx.screenshots, exist_ok=True)
    passed, failed = [], []
    with tempfile.TemporaryDirectory(prefix="charcount-e2e-") as tmp:
        session = Session(binary, tmp)
        ctx.session = session
        try:
            stub_dir = os.path.join(tmp, "bin")
            os.mkdir(stub_dir)
            ctx.xdg_open_log = os.path.join(tmp, "xdg-open.log")
            stub = os.path.join(stub_dir, "xdg-open")
            with open(stub, "w") as f:
                f.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> "{ctx.xdg_open_log}"\n')
            os.chmod(stub, 0o755)

            session.start_x()
            session.start_wm()
            session.start_buses()
            global pyatspi, GLib
            import pyatspi as _pyatspi
            from gi.repository import GLib as _GLib
            pyatspi, GLib = _pyatspi, _GLib
            add_keys(CYRILLIC)
            session.start_app(stub_dir)
            setup_error = None
            try:
                ctx.ui = Ui(session)
            except CheckFailed as e:
                setup_error = str(e)

            for check in checks:
                name = check.__name__
                t0 = time.monotonic()
                try:
                    if setup_error:
                        raise CheckFailed(f"program not up: {setup_error}")
                    check(ctx)
                except CheckFailed as e:
                    failed.append(name)
                    print(f"FAIL {name}: {e}", flush=True)
                except Exception:
                    failed.append(name)
                    print(f"FAIL {name}: error\n{traceback.format_exc()}", flush=True)
                else:
                    passed.append(name)
                    print(f"ok   {name} ({time.monotonic() - t0:.1f}s)", flush=True)
        except KeyboardInterrupt as e:
            print(f"interrupted: {e}", flush=True)
            failed.append("interrupted")
        except CheckFailed as e:
            print(f"FAIL setup: {e}", flush=True)
            failed.append("setup")
        finally:
            signal.alarm(0)
            trouble = failed and session.x_server_trouble()
            session.stop()
            if trouble:
                print(f"note: {trouble}")
            if failed:
                for name in ("xvfb", "dbus", "charcount"):
                    if os.path.exists(session.log(name)):
                        with open(session.log(name), errors="replace") as f:
                            tail = f.read()[-1500:].strip()
                        if tail:
                            print(f"--- {name} log:\n{tail}")
    print(f"e2e: {len(passed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
