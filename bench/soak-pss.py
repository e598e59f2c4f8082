#!/usr/bin/env python3
"""Memory soak: runs Tavlora on one page of twelve live web widgets and samples
the proportional set size (PSS) of the whole process tree.

Starts its own Xvfb and the app (--preview) with a generated data home and a
private runtime folder, checks that every widget's page is live and receives
pushes, then samples the PSS of the app and all its descendants
(/proc/<pid>/smaps_rollup) every INTERVAL seconds for DURATION seconds.
Prints each sample, the least-squares slope over the last WINDOW minutes in
MB/min and the PSS per web widget (the tree's PSS over the widget count).

PSS divides each shared page among the processes that map it, so the tree's
PSS drops when another program using the same libraries starts (another
soak, a test run) and rises when one ends; so does its private memory, as
library pages only it had touched become shared. Its anonymous memory (the
anonymous part of PSS, shared only among the tree's own processes) is not
moved by other programs, so it is sampled and sloped beside PSS; on a busy
machine its slope is the one to read.

Exits 1 when the app or the display does not start, exits early, or its
widgets do not all come up; 2 with --max-slope when the slope is above it.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PUSH_LINE = re.compile(r"widget push (\S+)")


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "src", "tavlora"))
    parser.add_argument("--interval", type=float, default=60, help="seconds between samples (60)")
    parser.add_argument("--duration", type=float, default=1800, help="seconds of sampling (1800)")
    parser.add_argument("--window", type=float, default=20, help="minutes at the end the slope covers (20)")
    parser.add_argument("--display", default=":126", help="Xvfb display to start (:126)")
    parser.add_argument("--startup-timeout", type=float, default=180, help="seconds for every widget to come up")
    parser.add_argument("--max-slope", type=float, help="fail when the slope in MB/min is above this")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder and the app's log")
    return parser.parse_args()


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            text = stat.read()
    except OSError:
        return None
    # The command name may hold spaces and parentheses: the fields after it
    # start behind the last ')'.
    return int(text[text.rindex(b")") + 2:].split()[1])


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            parent = parent_of(int(entry))
            if parent is not None:
                children.setdefault(parent, []).append(int(entry))
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def memory_kib(pid):
    """(PSS, anonymous PSS) of one process in KiB; zeros once it is gone."""
    pss = anonymous = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith("Pss_Anon:"):
                    anonymous = int(line.split()[1])
    except OSError:
        pass
    return pss, anonymous


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def renderers(tree):
    """Renderer processes: forked by the engine's zygote, so they keep its
    command line; a zygote's own child zygote is one."""
    def zygote(pid):
        return "--type=zygote" in command_line(pid)
    return [pid for pid in tree
            if "--type=renderer" in command_line(pid) or (zygote(pid) and zygote(parent_of(pid)))]


def slope(points):
    """Least-squares slope of (x, y) points; None for fewer than two."""
    if len(points) < 2:
        return None
    n = len(points)
    mean_x = sum(x for x, _ in points) / n
    mean_y = sum(y for _, y in points) / n
    spread = sum((x - mean_x) ** 2 for x, _ in points)
    if spread == 0:
        return None
    return sum((x - mean_x) * (y - mean_y) for x, y in points) / spread


class PushLog:
    """Counts the pushes the app logs, per widget instance."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.counts = {}

    def read(self):
        with open(self.path, "rb") as log:
            log.seek(self.offset)
            data = log.read()
        end = data.rfind(b"\n") + 1
        self.offset += end
        for line in data[:end].decode(errors="replace").splitlines():
            match = PUSH_LINE.search(line)
            if match:
                self.counts[match.group(1)] = self.counts.get(match.group(1), 0) + 1
        return sum(self.counts.values())


def start_display(display, folder):
    log = open(os.path.join(folder, "xvfb.log"), "wb")
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", "2560x1440x24", "-nolisten", "tcp"],
                              stdout=log, stderr=subprocess.STDOUT)
    for _ in range(100):
        if server.poll() is not None:
            return None
        if subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return server
        time.sleep(0.1)
    server.terminate()
    return None


def widget_count(data_home):
    output = subprocess.run([sys.executable, os.path.join(HERE, "scripts", "twelve-widget-home.py"), data_home],
                            check=True, capture_output=True, text=True).stdout
    return int(output.split()[-1])


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_until_live(app, push_log, widgets, timeout):
    """Every widget's renderer is up and every instance has had a push."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if app.poll() is not None:
            print(f"the app exited with {app.returncode} while starting", file=sys.stderr)
            return False
        push_log.read()
        live = len(renderers(process_tree(app.pid)))
        if live >= widgets and len(push_log.counts) >= widgets:
            print(f"live: {live} renderer processes, pushes seen for {len(push_log.counts)} widgets")
            return True
        time.sleep(1)
    print(f"after {timeout:.0f} s: {len(renderers(process_tree(app.pid)))} renderer processes, "
          f"pushes seen for {len(push_log.counts)} of {widgets} widgets ({sorted(push_log.counts)})",
          file=sys.stderr)
    return False


def soak(arguments, folder):
    data_home = os.path.join(folder, "data")
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700)
    widgets = widget_count(data_home)

    server = start_display(arguments.display, folder)
    if server is None:
        print(f"Xvfb did not start on {arguments.display}", file=sys.stderr)
        return 1
    environment = dict(os.environ, DISPLAY=arguments.display, XDG_DATA_HOME=data_home,
                       XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                       XDG_CACHE_HOME=os.path.join(folder, "cache"), QT_QPA_PLATFORM="xcb",
                       QT_LOGGING_RULES="tavlora.widgets.push.debug=true")
    environment.pop("WAYLAND_DISPLAY", None)
    if os.geteuid() == 0:
        environment["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    log_path = os.path.join(folder, "app.log")
    log = open(log_path, "wb")
    app = subprocess.Popen([arguments.binary, "--preview"], env=environment, stdout=log,
                           stderr=subprocess.STDOUT)
    push_log = PushLog(log_path)
    try:
        if not wait_until_live(app, push_log, widgets, arguments.startup_timeout):
            return 1
        samples = []   # (minute, PSS MB, anonymous PSS MB)
        start = time.monotonic()
        count = int(arguments.duration // arguments.interval) + 1
        print(f"{'minute':>8} {'PSS MB':>10} {'anon MB':>10} {'renderers':>9} {'pushes':>8}")
        for index in range(count):
            wake = start + index * arguments.interval
            time.sleep(max(0.0, wake - time.monotonic()))
            if app.poll() is not None:
                print(f"the app exited with {app.returncode} during the soak", file=sys.stderr)
                return 1
            tree = process_tree(app.pid)
            memory = [memory_kib(pid) for pid in tree]
            pss = sum(p for p, _ in memory) / 1024
            anonymous = sum(a for _, a in memory) / 1024
            minute = (time.monotonic() - start) / 60
            samples.append((minute, pss, anonymous))
            print(f"{minute:8.2f} {pss:10.1f} {anonymous:10.1f} {len(renderers(tree)):9d} {push_log.read():8d}",
                  flush=True)

        last = samples[-1][0]
        window = [sample for sample in samples if sample[0] >= last - arguments.window - 1e-6]
        rate = slope([(x, pss) for x, pss, _ in window])
        anonymous_rate = slope([(x, anonymous) for x, _, anonymous in window])
        print(f"slope over the last {arguments.window:g} min ({len(window)} samples): "
              + (f"{rate:.3f} MB/min" if rate is not None else "n/a")
              + (f" (anonymous {anonymous_rate:.3f} MB/min)" if anonymous_rate is not None else ""))
        print(f"PSS per web widget: first {samples[0][1] / widgets:.1f} MB, last {samples[-1][1] / widgets:.1f} MB "
              f"({widgets} widgets)")
        print(f"pushes: {push_log.read()} in all, per widget: "
              + ", ".join(f"{key} {value}" for key, value in sorted(push_log.counts.items())))
        if arguments.max_slope is not None and rate is not None and rate > arguments.max_slope:
            print(f"slope above {arguments.max_slope:g} MB/min", file=sys.stderr)
            return 2
        return 0
    finally:
        stop(app)
        stop(server)


def run_in_temporary_folder(arguments, prefix, body):
    """Runs body(arguments, folder) in a fresh temporary folder, removed after
    unless --keep; exits 1 at once when there is no app to run."""
    # Stopped from outside (or in a background job, where SIGINT is ignored):
    # still stop the app and the display.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(1))
    if not os.access(arguments.binary, os.X_OK):
        print(f"no app at {arguments.binary}", file=sys.stderr)
        return 1
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        return body(arguments, folder)
    finally:
        if arguments.keep:
            print(f"kept {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


def main():
    return run_in_temporary_folder(parse_arguments(), "tavlora-soak-", soak)


if __name__ == "__main__":
    sys.exit(main())
