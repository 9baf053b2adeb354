#!/usr/bin/env python3
"""Fails when a source file includes a folder of a higher layer, or Qt outside the Qt views.

Layers, lowest first: platform < access < dump < runfiles < run < the run's consumers (sealed,
alerts, binlog, copies) < replay < windowcore < the front ends (app, console, winapp); tools use
the engine below windowcore. A folder may include its own layer's files only where ALLOWED says.
"""
import pathlib
import re
import sys

ALLOWED = {
    "platform": set(),
    "access": {"platform"},
    "dump": {"platform", "access"},
    "runfiles": {"platform"},
    "sealed": {"platform"},
    "run": {"platform", "access", "dump", "runfiles"},
    "alerts": {"platform", "runfiles", "run"},
    "binlog": {"platform", "access", "runfiles", "run"},
    "copies": {"platform", "runfiles", "run", "sealed"},
    # replay reads the archived binary log (binlog) to restore to a moment; binlog includes no replay.
    "replay": {"platform", "access", "dump", "runfiles", "run", "sealed", "alerts", "binlog"},
    "windowcore": {"platform", "access", "dump", "runfiles", "run", "alerts", "binlog", "copies", "replay", "sealed"},
    "tools": {"platform", "access", "dump", "runfiles", "run", "alerts", "binlog", "copies", "replay", "sealed"},
    "app": {"platform", "run", "windowcore", "console"},
    "console": {"platform", "run", "windowcore", "app"},
    "winapp": {"platform", "run", "windowcore"},
}
# Plain values a lower layer reads from Admin.ini for a higher one: they include nothing of
# their layer's engine.
SHARED_VALUES = {"alerts/AlertSettings.h"}
QT_FOLDERS = {"app", "console"}

include = re.compile(r'^\s*#\s*include\s+([<"])([^>"]+)[>"]', re.M)


def main(root):
    root = pathlib.Path(root)
    faults = []
    for folder, allowed in ALLOWED.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            shown = path.relative_to(root)
            for bracket, name in include.findall(text):
                top = name.split("/", 1)[0]
                if bracket == "<" and re.match(r"Q[A-Za-z]+$|Qt[A-Za-z]+/", name) and folder not in QT_FOLDERS:
                    faults.append(f"{shown}: includes Qt ({name}) outside {', '.join(sorted(QT_FOLDERS))}")
                if bracket == '"' and top in ALLOWED and top != folder and top not in allowed \
                        and name not in SHARED_VALUES:
                    faults.append(f"{shown}: {folder} may not include {name} (a higher layer)")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
