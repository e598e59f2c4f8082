#!/usr/bin/env python3
"""Writes a data home whose dashboard shows one page of twelve included widgets.

Usage: twelve-widget-home.py DATA_HOME
Start Tavlora with XDG_DATA_HOME=DATA_HOME afterwards.
"""
import json
import os
import sys

WIDGETS = ["cpu", "gpu", "memory", "disk", "network", "machine",
           "pulse", "notes", "timer", "today", "agenda", "shortcuts"]


def preferences():
    sections = []
    for index, widget in enumerate(WIDGETS):
        column, row = index % 6, index // 6
        sections.append({"id": str(index + 1), "widget": widget,
                         "x": column / 6, "y": row / 2, "width": 1 / 6, "height": 0.5})
    return {"pageCount": 1, "board": "Overview",
            "pageLayouts": {"Overview": {"sections": sections}},
            "note": "Benchmark note", "showSeconds": True}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    folder = os.path.join(sys.argv[1], "Vorn")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "preferences.json"), "w", encoding="utf-8") as out:
        json.dump(preferences(), out, indent=2)
    print(len(WIDGETS))


if __name__ == "__main__":
    main()
