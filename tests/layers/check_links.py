#!/usr/bin/env python3
"""Checks every call between the built layer libraries against the layers.

An include check cannot see a call through a header that a layer may read
but whose code belongs above it (xtk.h declares the whole toolkit, both of
its layers).  So the built libraries are read too: every symbol that a
layer leaves undefined must be defined in that layer, in a layer below it
(check_layers.LEVELS), or in none of them, which means a system library.
Every offending edge is printed with the symbol and the object that wants
it; any fails the check.

Usage: check_links.py --nm NM --layer NAME=ARCHIVE_OR_OBJECTS ...
       check_links.py --self-check --nm NM --cc COMPILER --ar AR
A --layer value may list several files separated by ';', as CMake's
$<TARGET_OBJECTS:...> gives them.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_layers import level_of, verdict  # noqa: E402  the one table of the layers

UNDEFINED = {"U", "w", "v"}


def read_symbols(nm, paths):
    """(defined, wanted) of the files: names, and name -> objects wanting it."""
    defined, wanted = set(), {}
    for path in paths:
        listing = subprocess.run([nm, "-g", "-P", "-A", path], check=True,
                                 capture_output=True, text=True).stdout
        for line in listing.splitlines():
            # "archive[object]: name type [value size]" or "object: name type ..."
            where, _, rest = line.rpartition(": ")
            words = rest.split()
            if len(words) < 2:
                continue
            name, kind = words[0], words[1]
            if kind in UNDEFINED:
                obj = where[where.find("[") + 1:-1] if where.endswith("]") else where
                wanted.setdefault(name, set()).add(os.path.basename(obj))
            else:
                defined.add(name)
    return defined, wanted


def demangle(names):
    tool = shutil.which("c++filt")
    if not tool or not names:
        return {name: name for name in names}
    out = subprocess.run([tool], input="\n".join(names), capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out)) if len(out) == len(names) else {n: n for n in names}


def problems(nm, layers):
    """The offending edges, as lines of text; layers maps name -> files."""
    levels = level_of()
    unknown = [name for name in layers if name not in levels]
    if unknown:
        return [f"layer {name} is not in the layer table" for name in unknown]
    symbols = {name: read_symbols(nm, files) for name, files in layers.items()}
    edges = []
    for reader, (own, wanted) in symbols.items():
        for name, objects in wanted.items():
            if name in own:
                continue
            owners = [layer for layer, (defined, _) in symbols.items()
                      if name in defined]
            if not owners or any(levels[o] < levels[reader] for o in owners):
                continue
            edges.append((reader, "/".join(sorted(owners)), name, sorted(objects)))
    shown = demangle(sorted({edge[2] for edge in edges}))
    return sorted(f"{reader} -> {owner}: {shown[name]} (wanted by {', '.join(objs)})"
                  for reader, owner, name, objs in edges)


def self_check(nm, cc, ar):
    """Builds a small set of layers whose every edge is known, and checks it."""
    sources = {
        "values": {"v.c": "int x_mid(void); unsigned long strlen(const char *);\n"
                          "int v_low(void) { return x_mid() + (int)strlen(\"\"); }\n"},
        "x509": {"x.c": "int v_low(void);\nint x_mid(void) { return v_low(); }\n"},
        "store": {"s.c": "int f_side(void); int x_mid(void);\n"
                         "int s_one(void) { return f_side() + x_mid(); }\n"},
        "fetch": {"f.c": "int f_side(void) { return 2; }\n"},
        "runtime": {"r.c": "int r_local(void); int m_top(void);\n"
                           "int r_one(void) { return r_local() + m_top(); }\n",
                    "r2.c": "int r_local(void) { return 3; }\n"},
        "main": {"m.c": "int r_one(void);\nint m_top(void) { return 4; }\n"
                        "int m_run(void) { return r_one(); }\n"},
    }
    expected = [
        "runtime -> main: m_top (wanted by r.o)",
        "store -> fetch: f_side (wanted by s.o)",
        "values -> x509: x_mid (wanted by v.o)",
    ]
    with tempfile.TemporaryDirectory() as root:
        layers = {}
        for layer, files in sources.items():
            objects = []
            for name, text in files.items():
                source = os.path.join(root, name)
                with open(source, "w", encoding="utf-8") as out:
                    out.write(text)
                obj = source[:-2] + ".o"
                subprocess.run([cc, "-x", "c", "-c", source, "-o", obj], check=True)
                objects.append(obj)
            archive = os.path.join(root, f"lib{layer}.a")
            subprocess.run([ar, "rcs", archive, *objects], check=True)
            layers[layer] = [archive]
        got = problems(nm, layers)
    return verdict(expected, got)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nm", required=True)
    parser.add_argument("--layer", action="append", default=[])
    parser.add_argument("--self-check", action="store_true")
    parser.add_argument("--cc")
    parser.add_argument("--ar")
    args = parser.parse_args()
    if args.self_check:
        if not args.cc or not args.ar:
            parser.error("--self-check needs --cc and --ar")
        return self_check(args.nm, args.cc, args.ar)
    layers = {}
    for value in args.layer:
        name, _, files = value.partition("=")
        layers.setdefault(name, []).extend(f for f in files.split(";") if f)
    if not layers:
        parser.error("no --layer given")
    found = problems(args.nm, layers)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} call(s) break the layers")
        return 1
    print(f"{len(layers)} layers, every call within the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
