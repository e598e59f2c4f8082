#!/usr/bin/env python3
"""Longest main-thread stall of a running dashboard.

Starts Tavlora in a window preview on a data home with one page of twelve
widgets (bench/scripts/twelve-widget-home.py), on an Xvfb display and a
runtime folder of its own, with the stall probe on (TAVLORA_STALL_REPORT).
After a warm-up it measures for --seconds, ends the app with SIGTERM and
prints the longest stalls, the distribution of every event's length and the
kinds of event that held the loop for 1 ms or more.

--flood replaces the twelfth widget with a custom package whose page posts
10 000 messages a second (storage writes), a 1 MB note and a deeply nested
message every second, messages of the wrong shape, and a flood of control
declarations.

Usage: main-thread-stall.py [--flood] [--seconds 60] [--warm-up 20]
                            [--binary build/src/tavlora] [--display :147]
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

FLOOD_MANIFEST = {
    "apiVersion": 1, "id": "flood", "name": "Flood", "version": "1.0.0",
    "author": "Bench", "category": "Productivity", "symbol": "bolt",
    "entry": "index.html", "permissions": ["notes", "storage"],
}

FLOOD_PAGE = """<!doctype html><html><head><meta charset="utf-8"></head>
<body><p id="sent">0</p><script src="flood.js"></script></body></html>
"""

# Posts straight into the host's message handler, past the SDK's own queue.
FLOOD_SCRIPT = r"""
(function () {
    var sent = 0, id = 1;
    var big = new Array(1024 * 1024 + 1).join('x');
    var nested = {};
    for (var depth = 0; depth < 2000; ++depth) nested = {a: nested};
    var wrong = [5, 'text', null, [], {type: 7}, {type: 'command', id: 'x', method: 3},
                 {type: 'controls', items: 'no'}];
    var items = [];
    for (var c = 0; c < 200; ++c) items.push({id: c, x: c, y: c, width: 10, height: 10});
    function post(body) {
        var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vorn;
        if (h) { h.postMessage(body); ++sent; }
    }
    var tick = 0;
    setInterval(function () {
        // 100 messages every 10 ms: 10 000 a second.
        for (var i = 0; i < 90; ++i)
            post({type: 'command', id: id++, method: 'storage.set',
                  arguments: {key: 'k' + (id % 50), value: 'v' + id}});
        for (var k = 0; k < 5; ++k) post({type: 'controls', items: items});
        for (var w = 0; w < 5; ++w) post(wrong[(tick + w) % wrong.length]);
        if (tick % 100 === 0) {
            post({type: 'command', id: id++, method: 'notes.set', arguments: {text: big}});
            post({type: 'command', id: id++, method: 'storage.set', arguments: {key: 'deep', value: nested}});
        }
        ++tick;
        document.getElementById('sent').textContent = sent;
    }, 10);
})();
"""


def install_flood_widget(data_home):
    folder = os.path.join(data_home, "Vorn", "Widgets", "flood.vornwidget")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "manifest.json"), "w", encoding="utf-8") as out:
        json.dump(FLOOD_MANIFEST, out, indent=2)
    with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as out:
        out.write(FLOOD_PAGE)
    with open(os.path.join(folder, "flood.js"), "w", encoding="utf-8") as out:
        out.write(FLOOD_SCRIPT)
    path = os.path.join(data_home, "Vorn", "preferences.json")
    with open(path, encoding="utf-8") as source:
        prefs = json.load(source)
    prefs["pageLayouts"]["Overview"]["sections"][-1]["widget"] = "flood"
    with open(path, "w", encoding="utf-8") as out:
        json.dump(prefs, out, indent=2)


def start_xvfb(display):
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "2560x1440x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket = "/tmp/.X11-unix/X" + display.lstrip(":")
    for _ in range(100):
        if os.path.exists(socket):
            return xvfb
        time.sleep(0.05)
    xvfb.kill()
    sys.exit("Xvfb did not start on " + display)


def print_report(report, title):
    print(f"== {title}")
    print(f"events measured: {report['events']}")
    print(f"longest stall:   {report['longestMs']:.3f} ms")
    print(f"events >= 1 ms:  {report['over1ms']}")
    print("distribution (ms):")
    lower = 0.0
    for bucket in report["distribution"]:
        upper = bucket["upToMs"]
        label = f"{lower:g}-{upper:g}" if upper is not None else f">={lower:g}"
        print(f"  {label:>12}  {bucket['events']}")
        lower = upper if upper is not None else lower
    print("longest stalls:")
    for stall in report["longest"][:10]:
        print(f"  {stall['ms']:9.3f} ms at {stall['atSeconds']:8.3f} s  {stall['what']}")
    print("events of 1 ms or more, by kind (count, longest, total ms):")
    for kind in report["over1msByEvent"][:15]:
        print(f"  {kind['count']:6}  {kind['longestMs']:9.3f}  {kind['totalMs']:10.3f}  {kind['what']}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--flood", action="store_true")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--warm-up", type=float, default=20)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "src", "tavlora"))
    parser.add_argument("--display", default=":147")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--json", help="also copy the raw report here")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tavlora-stall-")
    data_home = os.path.join(work, "data")
    runtime = os.path.join(work, "runtime")
    config = os.path.join(work, "config")
    os.makedirs(runtime, mode=0o700)
    os.makedirs(config)
    subprocess.run([sys.executable, os.path.join(HERE, "scripts", "twelve-widget-home.py"), data_home],
                   check=True, stdout=subprocess.DEVNULL)
    if args.flood:
        install_flood_widget(data_home)
    report_path = os.path.join(work, "stalls.json")

    env = dict(os.environ)
    env.update({
        "DISPLAY": args.display,
        "QT_QPA_PLATFORM": "xcb",
        "XDG_DATA_HOME": data_home,
        "XDG_RUNTIME_DIR": runtime,
        "XDG_CONFIG_HOME": config,
        "QTWEBENGINE_DISABLE_SANDBOX": "1",
        "QTWEBENGINE_CHROMIUM_FLAGS": "--disable-gpu",
        "TAVLORA_STALL_REPORT": report_path,
        "TAVLORA_STALL_WARMUP_SECONDS": str(args.warm_up),
    })
    xvfb = start_xvfb(args.display)
    app = None
    try:
        app = subprocess.Popen([args.binary, "--preview"], env=env, cwd=work,
                               stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "stderr.txt"), "w"))
        time.sleep(args.warm_up + args.seconds)
        if app.poll() is not None:
            sys.exit(f"Tavlora ended early with status {app.returncode}; see {work}/stderr.txt")
        app.send_signal(signal.SIGTERM)
        app.wait(timeout=60)
        app = None
        with open(report_path, encoding="utf-8") as source:
            report = json.load(source)
        if args.json:
            shutil.copyfile(report_path, args.json)
        title = f"{args.seconds:g} s after {args.warm_up:g} s warm-up, 12 widgets" + (
            " (one flooding)" if args.flood else "")
        print_report(report, title)
    finally:
        if app is not None:
            app.kill()
            app.wait()
        xvfb.terminate()
        xvfb.wait()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("kept", work)


if __name__ == "__main__":
    main()
