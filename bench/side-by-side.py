#!/usr/bin/env python3
"""Side by side: Tavlora against a plain QtWebEngine program showing the same
twelve included widget pages with the same states pushed once a second.

The plain program (bench/plain-dashboard, built here on first use) loads the
widget pages from files, with the SDK the pages load, in one QWebEngineView
each at the preview's zoom, and pushes a state to each page every second
with runJavaScript of the SDK's update entry. The states are recorded from
the app first: the app runs alone with its state log on
(tavlora.widgets.state) for --fill seconds, so its histories are full, and
then for --record seconds of states. Both programs then replay that
recording: the plain program pushes it, and the app, started with
TAVLORA_REPLAY_STATES, pushes it in place of its own states (which it still
builds, with all of its sampling), so both show the very same states.

Both run at the same time on one Xvfb display of their own, the web engine
without GPU (--disable-gpu), each with its own runtime folder, and both draw
with Qt Quick's software back end: the app chooses it itself on this path,
the plain program is given it (--plain-quick default gives it Qt's default,
OpenGL, which on Xvfb draws nothing). After a warm-up, each round measures
both over the same seconds:

  CPU  utime+stime of the process tree (the program and every engine process,
       with the children of each that ended during the round)
  PSS  smaps_rollup of the process tree, sampled through the round
  main private memory (Private_Clean+Private_Dirty) and CPU of the program's
       own process

and prints the app's figures over the plain program's. A round counts only
when the screen, read back from the X server at its start and at its end,
shows every widget of both programs drawn (a tile of one flat colour is not);
otherwise it says which program did not draw and keeps the picture (PPM) in
the run's folder (--keep). --states picks what both push: "changing" (the
recorded states in turn), "unchanged" (each page's first state, again and
again) or "both" (both programs are started again for the second).

With --breakdown N each round also prints the CPU of each tree by kind of
process (main, renderer, zygote, gpu, utility) and of its N busiest kinds of
thread (threads of one name summed over the tree's processes of one kind).

Usage: side-by-side.py [--states changing|unchanged|both] [--rounds 3] [--seconds 60]
                       [--warm-up 30] [--record 60] [--binary build/src/tavlora] [--breakdown N]
                       [--plain-quick software|default]
Exits 1 when a program does not start, its pages do not come up, or no
round counts.
"""
import argparse
import ctypes
import importlib.util
import json
import math
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RESOURCES = os.path.join(ROOT, "resources")
PLAIN_SOURCE = os.path.join(HERE, "plain-dashboard")
PLAIN_BUILD = os.path.join(ROOT, "build-bench", "plain-dashboard")
STATE_LINE = "widget state "
# The app's preview on the 2560x1440 display draws its 2560 px canvas 1600 px
# wide, and so its pages at this zoom; the plain program's window is as large,
# below the preview, and lays its pages out at the same zoom, so both draw the
# same layouts.
PREVIEW_ZOOM = 1600 / 2560
PLAIN_POSITION = "0,980"

# The process tree, memory and display helpers of the memory soak.
_soak_source = importlib.util.spec_from_file_location("soak_pss", os.path.join(HERE, "soak-pss.py"))
soak = importlib.util.module_from_spec(_soak_source)
_soak_source.loader.exec_module(soak)


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "src", "tavlora"))
    parser.add_argument("--plain", help="the plain program (default: built from bench/plain-dashboard)")
    parser.add_argument("--states", choices=["changing", "unchanged", "both"], default="both")
    parser.add_argument("--rounds", type=int, default=3, help="rounds per kind of states (3)")
    parser.add_argument("--seconds", type=float, default=60, help="seconds per round (60)")
    parser.add_argument("--warm-up", type=float, default=30, help="seconds before the first round (30)")
    parser.add_argument("--record", type=float, default=60, help="seconds of the app's states to record (60)")
    parser.add_argument("--fill", type=float, default=95,
                        help="seconds the app runs before recording, so its histories are full (95)")
    parser.add_argument("--recorded", help="plain-pages.json of a run before (its folder left by --keep), "
                        "instead of recording")
    parser.add_argument("--display", default=":137", help="Xvfb display to start (:137)")
    parser.add_argument("--startup-timeout", type=float, default=180)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder and the logs")
    parser.add_argument("--plain-quick", choices=["default", "software"], default="software",
                        help="the plain program's Qt Quick back end: the software one the app chooses on this "
                        "path (the default here), or Qt's default (OpenGL, which on Xvfb draws nothing)")
    parser.add_argument("--breakdown", type=int, metavar="N",
                        help="after each round, print each tree's CPU by kind of process and its N busiest "
                        "kinds of thread")
    return parser.parse_args()


def plain_binary(arguments):
    if arguments.plain:
        return arguments.plain
    subprocess.run(["cmake", "-S", PLAIN_SOURCE, "-B", PLAIN_BUILD, "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", PLAIN_BUILD], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(PLAIN_BUILD, "plain_dashboard")


def read_stat(path):
    """(name, fields after the name) of a /proc stat file; None once gone."""
    try:
        with open(path, "rb") as stat:
            text = stat.read()
    except OSError:
        return None
    name = text[text.index(b"(") + 1:text.rindex(b")")].decode(errors="replace")
    return name, text[text.rindex(b")") + 2:].split()


def cpu_ticks(pid):
    stat = read_stat(f"/proc/{pid}/stat")
    if stat is None:
        return 0
    # utime, stime and those of its children that ended (which leave the tree)
    return sum(int(field) for field in stat[1][11:15])


def private_kib(pid):
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith(("Private_Clean:", "Private_Dirty:")):
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def process_kind(pid, main):
    """main, renderer, zygote, gpu, utility (the network service and the
    like) or other, from the engine's command line switches."""
    if pid == main:
        return "main"
    line = soak.command_line(pid)
    if "--type=zygote" in line:
        return "renderer" if pid in soak.renderers([pid]) else "zygote"
    for switch, kind in (("--type=renderer", "renderer"), ("--type=gpu-process", "gpu"),
                         ("--type=utility", "utility")):
        if switch in line:
            return kind
    return "other"


def thread_ticks(pid):
    """{(thread id, name): utime+stime} of one process's live threads."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        stat = read_stat(f"/proc/{pid}/task/{tid}/stat")
        if stat is None:
            continue
        name, fields = stat
        threads[(int(tid), name)] = int(fields[11]) + int(fields[12])
    return threads


class TreeSnapshot:
    """CPU ticks of a process tree by process (ended children in their
    parent's) and by thread, taken at one moment."""

    def __init__(self, root):
        self.kinds = {}
        self.processes = {}
        self.threads = {}
        for pid in soak.process_tree(root):
            kind = process_kind(pid, root)
            self.kinds[pid] = kind
            self.processes[pid] = cpu_ticks(pid)
            for (tid, name), ticks in thread_ticks(pid).items():
                self.threads[(pid, tid)] = (kind, name, ticks)

    def since(self, before):
        """({kind: ticks}, {kind: process count}, {(kind, thread name): ticks})
        between `before` and this snapshot. A thread that ended in between
        is missing from the threads (its process's figure has it)."""
        by_kind, count, by_thread = {}, {}, {}
        for pid, ticks in self.processes.items():
            kind = self.kinds[pid]
            by_kind[kind] = by_kind.get(kind, 0) + ticks - before.processes.get(pid, 0)
            count[kind] = count.get(kind, 0) + 1
        for key, (kind, name, ticks) in self.threads.items():
            earlier = before.threads.get(key)
            # Thread pools number their threads; one name per pool.
            name = name.rstrip("0123456789")
            by_thread[(kind, name)] = by_thread.get((kind, name), 0) + ticks - (earlier[2] if earlier else 0)
        return by_kind, count, by_thread


def breakdown_lines(names, befores, afters, elapsed, threads):
    lines = []
    hertz = os.sysconf("SC_CLK_TCK")
    def percent(ticks):
        return ticks / hertz / elapsed * 100
    results = [after.since(before) for before, after in zip(befores, afters)]
    kinds = sorted({kind for result in results for kind in result[0]})
    lines.append(f"  {'CPU% by process':<34}" + "".join(f"{name:>16}" for name in names))
    for kind in kinds:
        lines.append(f"  {kind:<34}" + "".join(f"{percent(r[0].get(kind, 0)):9.1f} ({r[1].get(kind, 0):2d} p)"
                                               for r in results))
    keys = {key for result in results for key in result[2]}
    busiest = sorted(keys, key=lambda key: -max(result[2].get(key, 0) for result in results))[:max(0, threads)]
    if busiest:
        lines.append(f"  {'CPU% by thread (process: name)':<34}" + "".join(f"{name:>16}" for name in names))
    for kind, name in busiest:
        lines.append(f"  {kind + ': ' + name:<34}" + "".join(f"{percent(r[2].get((kind, name), 0)):16.1f}"
                                                           for r in results))
    return lines


# The screen --------------------------------------------------------------------

class XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Pictures of an X display's screen, read back from the server."""

    def __init__(self, display):
        self.xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xlib.XGetImage.restype = ctypes.POINTER(XImage)
        self.xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.xlib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display_name = display
        self.display = self.xlib.XOpenDisplay(display.encode())

    def close(self):
        if self.display:
            self.xlib.XCloseDisplay(self.display)
            self.display = None

    def picture(self, x, y, width, height):
        """(width, height, bytes per line, BGRX bytes) of a part of the screen; None when unreadable."""
        if not self.display:
            return None
        image = self.xlib.XGetImage(self.display, self.xlib.XDefaultRootWindow(self.display), x, y, width, height,
                                    0xFFFFFFFF, 2)   # ZPixmap
        if not image or image.contents.bits_per_pixel != 32:
            return None
        line = image.contents.bytes_per_line
        data = ctypes.string_at(image.contents.data, line * height)
        self.xlib.XDestroyImage(image)
        return width, height, line, data

    def window(self, title):
        """(x, y, width, height) of the largest top-level window whose title
        starts with `title`, or None."""
        listing = subprocess.run(["xwininfo", "-display", self.display_name, "-root", "-children"],
                                 capture_output=True, text=True).stdout
        found = []
        for line in listing.splitlines():
            match = re.search(r'"(.*)": \(.*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)', line)
            if match and match.group(1).startswith(title):
                width, height, x, y = (int(match.group(n)) for n in range(2, 6))
                found.append((x, y, width, height))
        # A program may own helper windows titled alike; its window is the largest.
        return max(found, key=lambda w: w[2] * w[3]) if found else None


def shows_content(picture, tile):
    """Whether a tile of a picture holds a drawn page: besides its most common
    colour, enough pixels of others (a tile that never drew is one colour)."""
    width, height, line, data = picture
    x, y, w, h = tile
    counts = {}
    for row in range(max(0, y), min(height, y + h), 3):
        start = row * line
        for column in range(max(0, x), min(width, x + w), 3):
            at = start + column * 4
            colour = (data[at] & 0xF0, data[at + 1] & 0xF0, data[at + 2] & 0xF0)
            counts[colour] = counts.get(colour, 0) + 1
    total = sum(counts.values())
    return total > 0 and total - max(counts.values()) >= max(1, total // 200)


def middle(tile):
    """The middle of a tile, clear of its rounded corners and outline."""
    x, y, w, h = tile
    return x + w // 5, y + h // 5, w * 3 // 5, h * 3 // 5


def plain_tiles(window, count, columns=6, margin=8, spacing=8):
    """Where the plain program's grid puts its pages, in screen coordinates."""
    x, y, width, height = window
    rows = max(1, math.ceil(count / columns))
    cell_w = (width - 2 * margin - (columns - 1) * spacing) / columns
    cell_h = (height - 2 * margin - (rows - 1) * spacing) / rows
    return [(int(x + margin + (i % columns) * (cell_w + spacing)), int(y + margin + (i // columns) * (cell_h + spacing)),
             int(cell_w), int(cell_h)) for i in range(count)]


def app_tiles(window, sections):
    """Where the dashboard draws its sections: a 1920 x 540 canvas scaled to
    fit the window and centred, sections inside its padding (14, 12), each
    widget 7 in from its section's edges."""
    x, y, width, height = window
    scale = min(width / 1920, height / 540)
    left, top = x + (width - 1920 * scale) / 2, y + (height - 540 * scale) / 2
    tiles = []
    for section in sections:
        sx = 14 + section["x"] * 1892 + 7
        sy = 12 + section["y"] * 516 + 7
        sw, sh = section["width"] * 1892 - 14, section["height"] * 516 - 14
        tiles.append((int(left + sx * scale), int(top + sy * scale), int(sw * scale), int(sh * scale)))
    return tiles


def write_ppm(path, picture, area):
    """Saves a part of a picture as a PPM file."""
    width, height, line, data = picture
    x, y, w, h = area
    rows = []
    for row in range(y, y + h):
        start = row * line + x * 4
        pixels = data[start:start + w * 4]
        rows.append(bytes(b for i in range(0, len(pixels), 4) for b in (pixels[i + 2], pixels[i + 1], pixels[i])))
    with open(path, "wb") as out:
        out.write(f"P6 {w} {h} 255\n".encode() + b"".join(rows))


class DrawnCheck:
    """Checks from the screen that both programs show their widgets drawn."""

    APP_TITLE = "Tavlora"
    PLAIN_TITLE = "Plain dashboard"

    def __init__(self, display, folder, sections):
        self.screen = Screen(display)
        self.folder = folder
        self.sections = sections
        self.checks = 0

    def drawn(self):
        """{"app": (drawn, of), "plain": (drawn, of)} of widget tiles on screen now."""
        self.checks += 1
        counts = {}
        for name, title, tiles in (("app", self.APP_TITLE, lambda w: app_tiles(w, self.sections)),
                                   ("plain", self.PLAIN_TITLE, lambda w: plain_tiles(w, len(self.sections)))):
            window = self.screen.window(title)
            if window is None:
                counts[name] = (0, len(self.sections))
                continue
            picture = self.screen.picture(*window)
            inside = (0, 0, window[2], window[3])   # tiles in the picture's own coordinates
            shown = [picture is not None and shows_content(picture, middle(t)) for t in tiles(inside)]
            counts[name] = (sum(shown), len(shown))
            if picture is not None and not all(shown):
                write_ppm(os.path.join(self.folder, f"{name}-not-drawn-{self.checks}.ppm"), picture, inside)
        return counts


class Program:
    """A program under measurement and its process tree."""

    def __init__(self, name, command, environment, log_path):
        self.name = name
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(command, env=environment, stdout=self.log, stderr=subprocess.STDOUT)

    def tree(self):
        return soak.process_tree(self.process.pid)

    def ticks(self):
        return sum(cpu_ticks(pid) for pid in self.tree())

    def pss_kib(self):
        return sum(soak.memory_kib(pid)[0] for pid in self.tree())

    def renderers(self):
        return len(soak.renderers(self.tree()))

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        soak.stop(self.process)
        self.log.close()


def environment_for(folder, display, name):
    runtime = os.path.join(folder, name, "runtime")
    os.makedirs(runtime, mode=0o700)
    environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
                       XDG_DATA_HOME=os.path.join(folder, "data"),
                       XDG_CONFIG_HOME=os.path.join(folder, name, "config"),
                       XDG_CACHE_HOME=os.path.join(folder, name, "cache"))
    flags = environment.get("QTWEBENGINE_CHROMIUM_FLAGS", "")
    if "--disable-gpu" not in flags.split():
        environment["QTWEBENGINE_CHROMIUM_FLAGS"] = (flags + " --disable-gpu").strip()
    environment.pop("WAYLAND_DISPLAY", None)
    environment.pop("QT_LOGGING_RULES", None)
    if os.geteuid() == 0:
        environment["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    return environment


def wait_for_app(app, widgets, timeout):
    push_log = soak.PushLog(app.log_path)
    return soak.wait_until_live(app.process, push_log, widgets, timeout)


def record_states(arguments, folder, widgets):
    """Runs the app alone and returns {(widget id, instance): [state, ...]}."""
    environment = environment_for(folder, arguments.display, "record")
    environment["QT_LOGGING_RULES"] = "tavlora.widgets.push.debug=true;tavlora.widgets.state.debug=true"
    app = Program("app", [arguments.binary, "--preview"], environment, os.path.join(folder, "record.log"))
    try:
        if not wait_for_app(app, widgets, arguments.startup_timeout):
            return None
        time.sleep(arguments.fill)
        start = os.path.getsize(app.log_path)
        print(f"recording {arguments.record:g} s of the app's states", flush=True)
        time.sleep(arguments.record)
    finally:
        app.stop()
    states = {}
    with open(app.log_path, encoding="utf-8", errors="replace") as log:
        log.seek(start)
        log.readline()   # may start inside a line
        for line in log:
            at = line.find(STATE_LINE)
            if at < 0:
                continue
            widget, instance, text = line[at + len(STATE_LINE):].rstrip("\n").split(" ", 2)
            try:
                states.setdefault((widget, instance), []).append(json.loads(text))
            except json.JSONDecodeError:
                pass
    return states


def plain_pages(folder, states):
    """The widget folders with the SDK beside them, as the pages ask for it
    ("_vorn/vorn.js"), a file of states for each, one a line, and the plain
    program's list of both."""
    pages = os.path.join(folder, "pages")
    widgets = []
    for (widget, instance), recorded in sorted(states.items(), key=lambda item: item[0][1]):
        package = os.path.join(RESOURCES, "Widgets", widget + ".vornwidget")
        with open(os.path.join(package, "manifest.json"), encoding="utf-8") as source:
            entry = json.load(source).get("entry", "index.html")
        target = os.path.join(pages, instance)
        os.makedirs(target)
        for name in os.listdir(package):
            os.symlink(os.path.join(package, name), os.path.join(target, name))
        os.symlink(os.path.join(RESOURCES, "WidgetSDK"), os.path.join(target, "_vorn"))
        lines = os.path.join(folder, "states", instance + ".jsonl")
        os.makedirs(os.path.dirname(lines), exist_ok=True)
        with open(lines, "w", encoding="utf-8") as out:
            for state in recorded:
                out.write(json.dumps(state, ensure_ascii=False, separators=(",", ":")) + "\n")
        widgets.append({"page": os.path.join(target, entry), "states": lines})
    path = os.path.join(folder, "plain-pages.json")
    with open(path, "w", encoding="utf-8") as out:
        json.dump({"widgets": widgets}, out)
    return path


def start_plain(arguments, folder, binary, states_path, unchanged, widgets):
    environment = environment_for(folder, arguments.display, "plain-unchanged" if unchanged else "plain")
    if arguments.plain_quick == "software":
        environment["QT_QUICK_BACKEND"] = "software"
    else:
        environment.pop("QT_QUICK_BACKEND", None)
    command = [binary, states_path, "--position", PLAIN_POSITION, "--zoom", str(PREVIEW_ZOOM)]
    command += ["--unchanged"] if unchanged else []
    plain = Program("plain", command, environment,
                    os.path.join(folder, "plain-unchanged.log" if unchanged else "plain.log"))
    deadline = time.monotonic() + arguments.startup_timeout
    while time.monotonic() < deadline and plain.alive():
        with open(plain.log_path, encoding="utf-8", errors="replace") as log:
            if f"loaded {widgets}" in log.read():
                return plain
        time.sleep(1)
    print(f"the plain program's {widgets} pages did not all load", file=sys.stderr)
    plain.stop()
    return None


def measure_round(app, plain, seconds, samples=6, breakdown=None):
    start = time.monotonic()
    snapshots = [TreeSnapshot(app.process.pid), TreeSnapshot(plain.process.pid)] if breakdown is not None else None
    ticks = (app.ticks(), plain.ticks())
    main_ticks = (cpu_ticks(app.process.pid), cpu_ticks(plain.process.pid))
    pss = [[], []]
    for index in range(1, samples + 1):
        time.sleep(max(0.0, start + seconds * index / samples - time.monotonic()))
        pss[0].append(app.pss_kib())
        pss[1].append(plain.pss_kib())
    elapsed = time.monotonic() - start
    details = breakdown_lines(["app", "plain"], snapshots,
                              [TreeSnapshot(app.process.pid), TreeSnapshot(plain.process.pid)],
                              elapsed, breakdown) if snapshots else []
    hertz = os.sysconf("SC_CLK_TCK")
    def percent(before, after):
        return [(end - begin) / hertz / elapsed * 100 for begin, end in zip(before, after)]
    cpu = percent(ticks, (app.ticks(), plain.ticks()))
    main_cpu = percent(main_ticks, (cpu_ticks(app.process.pid), cpu_ticks(plain.process.pid)))
    memory = [sum(values) / len(values) / 1024 for values in pss]
    private = [private_kib(app.process.pid) / 1024, private_kib(plain.process.pid) / 1024]
    return cpu, memory, private, main_cpu, details


def not_drawn(counts):
    """Why a round cannot count, from the screen's drawn tiles; None when both drew."""
    reasons = [f"{'the app' if name == 'app' else 'the plain program'} showed {drawn} of {of} widgets drawn"
               for name, (drawn, of) in sorted(counts.items()) if drawn < of]
    return "; ".join(reasons) or None


def run_rounds(arguments, app, plain, label, check):
    print(f"== states: {label}, replayed by both; the plain program's Qt Quick back end: {arguments.plain_quick}; "
          f"{arguments.rounds} rounds of {arguments.seconds:g} s")
    print(f"{'round':>5} {'app CPU%':>9} {'plain CPU%':>10} {'CPU x':>6} {'app PSS MB':>10} {'plain PSS MB':>12} "
          f"{'PSS x':>6} {'app main priv MB':>16} {'plain main priv MB':>18} {'app main CPU%':>13} "
          f"{'plain main CPU%':>15}")
    ratios = []
    for index in range(1, arguments.rounds + 1):
        if not app.alive() or not plain.alive():
            print("a program ended during the rounds", file=sys.stderr)
            return False
        before = check.drawn()
        cpu, pss, private, main_cpu, details = measure_round(app, plain, arguments.seconds,
                                                             breakdown=arguments.breakdown)
        after = check.drawn()
        cpu_ratio = cpu[0] / cpu[1] if cpu[1] else float("inf")
        pss_ratio = pss[0] / pss[1]
        print(f"{index:5d} {cpu[0]:9.1f} {cpu[1]:10.1f} {cpu_ratio:6.2f} {pss[0]:10.1f} {pss[1]:12.1f} "
              f"{pss_ratio:6.2f} {private[0]:16.1f} {private[1]:18.1f} {main_cpu[0]:13.1f} {main_cpu[1]:15.1f}",
              flush=True)
        for line in details:
            print(line, flush=True)
        reason = not_drawn(before) or not_drawn(after)
        if reason:
            print(f"  round {index} does not count: {reason} "
                  f"({'at its start' if not_drawn(before) else 'at its end'}; pictures in {check.folder})", flush=True)
            continue
        ratios.append((cpu_ratio, pss_ratio))
    print(f"renderers: app {app.renderers()}, plain {plain.renderers()}; {len(ratios)} of {arguments.rounds} rounds "
          f"with every widget drawn on screen by both", flush=True)
    if not ratios:
        print("no round counts: a program did not draw its widgets", file=sys.stderr)
        return False
    print(f"CPU x {min(r[0] for r in ratios):.2f}-{max(r[0] for r in ratios):.2f}, "
          f"PSS x {min(r[1] for r in ratios):.2f}-{max(r[1] for r in ratios):.2f}", flush=True)
    return True


def recorded_states(states_path):
    """The folder of the recorded states next to a plain-pages.json."""
    with open(states_path, encoding="utf-8") as source:
        widgets = json.load(source)["widgets"]
    return os.path.dirname(widgets[0]["states"])


def first_states_only(folder, states):
    """A folder with each recording's first state alone, for --states unchanged."""
    target = os.path.join(folder, "states-unchanged")
    os.makedirs(target, exist_ok=True)
    for name in os.listdir(states):
        if name.endswith(".jsonl"):
            with open(os.path.join(states, name), encoding="utf-8") as source:
                first = source.readline()
            with open(os.path.join(target, name), "w", encoding="utf-8") as out:
                out.write(first)
    return target


def page_sections(data_home):
    with open(os.path.join(data_home, "Vorn", "preferences.json"), encoding="utf-8") as source:
        preferences = json.load(source)
    return preferences["pageLayouts"][preferences["board"]]["sections"]


def start_app(arguments, folder, replay, widgets, name):
    """The app on its data home, pushing the recorded states in `replay`."""
    environment = environment_for(folder, arguments.display, name)
    environment["QT_LOGGING_RULES"] = "tavlora.widgets.push.debug=true"
    environment["TAVLORA_REPLAY_STATES"] = replay
    app = Program("app", [arguments.binary, "--preview"], environment, os.path.join(folder, name + ".log"))
    if not wait_for_app(app, widgets, arguments.startup_timeout):
        app.stop()
        return None
    return app


def side_by_side(arguments, folder):
    data_home = os.path.join(folder, "data")
    widgets = soak.widget_count(data_home)
    binary = plain_binary(arguments)
    server = soak.start_display(arguments.display, folder)
    if server is None:
        print(f"Xvfb did not start on {arguments.display}", file=sys.stderr)
        return 1
    app = plain = None
    check = DrawnCheck(arguments.display, folder, page_sections(data_home))
    try:
        if arguments.recorded:
            states_path = arguments.recorded
        else:
            states = record_states(arguments, folder, widgets)
            if not states or len(states) < widgets:
                print(f"states recorded for {len(states or {})} of {widgets} widgets", file=sys.stderr)
                return 1
            states_path = plain_pages(folder, states)
            print(f"recorded {sum(len(s) for s in states.values())} states of {len(states)} widgets", flush=True)
        recorded = recorded_states(states_path)

        kinds = ["changing", "unchanged"] if arguments.states == "both" else [arguments.states]
        for kind in kinds:
            replay = recorded if kind == "changing" else first_states_only(folder, recorded)
            app = start_app(arguments, folder, replay, widgets, "app-" + kind)
            if app is None:
                return 1
            plain = start_plain(arguments, folder, binary, states_path, kind == "unchanged", widgets)
            if plain is None:
                return 1
            time.sleep(arguments.warm_up)
            if not run_rounds(arguments, app, plain, kind, check):
                return 1
            for program in (plain, app):
                program.stop()
            app = plain = None
        return 0
    finally:
        check.screen.close()
        for program in (plain, app):
            if program is not None:
                program.stop()
        soak.stop(server)


def main():
    return soak.run_in_temporary_folder(parse_arguments(), "tavlora-side-by-side-", side_by_side)


if __name__ == "__main__":
    sys.exit(main())
