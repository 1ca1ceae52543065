#!/usr/bin/env python3
"""The compile commands of the C++ files under one folder, one per file, from
a build folder's compile_commands.json. A build that compiles its sources in
batches (unity builds) lists the batch files instead; each is opened into the
files it includes, compiled with the batch's command."""
import json
import os
import re
import sys


def main():
    commands_path, folder = sys.argv[1], os.path.realpath(sys.argv[2])
    with open(commands_path, encoding="utf-8") as f:
        entries = json.load(f)
    include = re.compile(r'^#include\s+"([^"]+)"', re.M)
    out, seen = [], set()
    for e in entries:
        src = os.path.realpath(os.path.join(e["directory"], e["file"]))
        files = [src]
        if os.path.basename(src).startswith("unity_") and not src.startswith(folder + os.sep):
            with open(src, encoding="utf-8") as u:
                files = [os.path.realpath(os.path.join(os.path.dirname(src), p)) for p in include.findall(u.read())]
        for path in files:
            if not path.startswith(folder + os.sep) or not path.endswith(".cpp") or path in seen:
                continue
            seen.add(path)
            entry = dict(e)
            entry["file"] = path
            if "command" in entry:
                entry["command"] = entry["command"].replace(e["file"], path)
            if "arguments" in entry:
                entry["arguments"] = [path if a == e["file"] else a for a in entry["arguments"]]
            out.append(entry)
    json.dump(out, sys.stdout, indent=1)


if __name__ == "__main__":
    main()
