#!/usr/bin/env python3
"""Checks every #include "..." of the product's sources against its layers.

The build lists each file of a layer (build/layers/manifest.txt, lines of
"<layer> source|public|private <path>" and "<owner> shares <reader>"); the
table below says which layer may include which.  A file may include the
headers of its own layer and the public headers of every layer below it;
a private header only its own layer's files, and those of a layer that the
table lets share it.  Every offending edge is printed; any fails the check,
as does a product file that no layer lists.

The README's layer table must say which layers each one includes, too.

Usage: check_layers.py --root SOURCE_DIR --manifest MANIFEST [--readme README]
       check_layers.py --self-check
"""

import argparse
import os
import re
import sys
import tempfile

# Bottom to top; the layers of one level do not see each other.
LEVELS = [
    ["values"],           # platform/values/: integers, times, base64, files
    ["x509"],             # platform/x509/: CRLs, certificates, names, keys
    ["store", "fetch"],   # platform/store/ and platform/fetch/, side by side
    ["runtime"],          # runtime/: state, diagnostics, fatal exits
    ["patterns"],         # patterns/
    ["report"],           # report/
    ["ops"],              # ops/
    ["main"],             # main/: main, the options
]
# owner -> layers that may include its private headers too.
SHARED_PRIVATE = {"values": {"x509"}}

PRODUCT_DIRS = ("main", "ops", "report", "patterns", "runtime", "platform")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def level_of():
    return {layer: n for n, names in enumerate(LEVELS) for layer in names}


def may_include(reader, owner, kind):
    """Whether a file of layer reader may include a header of owner."""
    if reader == owner:
        return True
    if kind == "private":
        return reader in SHARED_PRIVATE.get(owner, ())
    levels = level_of()
    return levels[owner] < levels[reader]


def read_manifest(path):
    files = {}   # path -> (layer, kind)
    shares = []
    with open(path, encoding="utf-8") as manifest:
        for line in manifest:
            words = line.split()
            if not words:
                continue
            if len(words) != 3:
                raise SystemExit(f"{path}: cannot read: {line.rstrip()}")
            layer, kind, rest = words
            if kind == "shares":
                shares.append((layer, rest))
                continue
            if rest in files:
                raise SystemExit(f"{path}: {rest} is listed twice")
            files[rest] = (layer, kind)
    return files, shares


def product_files(root):
    for top in PRODUCT_DIRS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith((".cpp", ".h", ".hpp")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def problems(root, files, shares, uses=None):
    """The offending edges and files, as lines of text.  uses, when given,
    gets each layer's set of the other layers whose headers it includes."""
    found = []
    levels = level_of()
    for layer, _ in files.values():
        if layer not in levels:
            found.append(f"layer {layer} is not in the layer table")
            return found
    for owner, reader in shares:
        if reader not in SHARED_PRIVATE.get(owner, ()):
            found.append(f"the build lets {reader} read {owner}'s private "
                         "headers; the layer table does not")
    for path in sorted(product_files(root)):
        if path not in files:
            found.append(f"{path}: in no layer's list (CMakeLists.txt)")
            continue
        reader = files[path][0]
        with open(os.path.join(root, path), encoding="utf-8") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                if not header.startswith(tuple(d + "/" for d in PRODUCT_DIRS)):
                    continue
                if header not in files:
                    found.append(f"{path}:{number}: {header} is in no layer")
                    continue
                owner, kind = files[header]
                if uses is not None and owner != reader:
                    uses.setdefault(reader, set()).add(owner)
                if not may_include(reader, owner, kind):
                    found.append(f"{path}:{number}: {reader} -> {owner} "
                                 f"({kind} {header})")
    return found


def table_problems(readme, uses):
    """Where the README's layer table ("| layer | ... | uses |") says other
    than the includes do, as lines of text."""
    said = {}
    with open(readme, encoding="utf-8") as text:
        for line in text:
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if line.startswith("|") and cells[0] in level_of():
                said[cells[0]] = set() if cells[-1] == "—" else \
                    {name.strip() for name in cells[-1].split(",")}
    found = []
    name = os.path.basename(readme)
    for layer in sorted(level_of(), key=level_of().get):
        real = uses.get(layer, set())
        if layer not in said:
            found.append(f"{name}: the layer table has no row for {layer}")
        elif said[layer] != real:
            found.append(f"{name}: {layer} uses {', '.join(sorted(real)) or 'nothing'}; "
                         f"the layer table says {', '.join(sorted(said[layer])) or 'nothing'}")
    return found


def verdict(expected, got):
    """A self-check's outcome as an exit status, with the difference shown."""
    if got != expected:
        print("self-check: expected")
        print("\n".join("  " + line for line in expected))
        print("got")
        print("\n".join("  " + line for line in got))
        return 1
    print("self-check passed")
    return 0


# The fixture's layer table: runtime's row is right, values' and fetch's
# are not, and the other layers have none.
README_FIXTURE = """| Layer | Uses |
|---|---|
| values | x509 |
| fetch | — |
| runtime | values |
| not a layer | values |
"""


def self_check():
    """Runs the check on a small tree whose every edge is known."""
    tree = {
        "platform/low.h": "",
        "platform/low/inner.h": "",
        "platform/low/low.cpp": '#include "platform/low/inner.h"\n'
                                '#include "main/high.h"\n',
        "platform/low/more.hpp": '#include "main/high.h"\n',
        "platform/mid.cpp": '#include "platform/low/inner.h"\n',
        "platform/store.h": "",
        "platform/side.cpp": '#include "platform/low.h"\n'
                             '#include "platform/store.h"\n',
        "main/high.h": '#include "platform/low.h"\n',
        "main/high.cpp": '#include "main/high.h"\n'
                          '  #  include "platform/low/inner.h"\n'
                          '#include "platform/missing.h"\n'
                          '#include <platform/low.h>\n'
                          '#include "tests/support/run.h"\n',
        "main/stray.cpp": "",
    }
    manifest = [
        "values public platform/low.h",
        "values private platform/low/inner.h",
        "values source platform/low/low.cpp",
        "values public platform/low/more.hpp",
        "x509 source platform/mid.cpp",
        "values shares x509",
        "store public platform/store.h",
        "fetch source platform/side.cpp",
        "runtime public main/high.h",
        "runtime source main/high.cpp",
        "store shares runtime",
    ]
    expected = [
        "the build lets runtime read store's private headers; "
        "the layer table does not",
        "main/high.cpp:2: runtime -> values (private platform/low/inner.h)",
        "main/high.cpp:3: platform/missing.h is in no layer",
        "main/stray.cpp: in no layer's list (CMakeLists.txt)",
        "platform/low/low.cpp:2: values -> runtime (public main/high.h)",
        "platform/low/more.hpp:1: values -> runtime (public main/high.h)",
        "platform/side.cpp:2: fetch -> store (public platform/store.h)",
        "README.md: values uses runtime; the layer table says x509",
        "README.md: the layer table has no row for x509",
        "README.md: the layer table has no row for store",
        "README.md: fetch uses store, values; the layer table says nothing",
        "README.md: the layer table has no row for patterns",
        "README.md: the layer table has no row for report",
        "README.md: the layer table has no row for ops",
        "README.md: the layer table has no row for main",
    ]
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        with open(os.path.join(root, "manifest.txt"), "w", encoding="utf-8") as out:
            out.write("\n".join(manifest) + "\n")
        files, shares = read_manifest(os.path.join(root, "manifest.txt"))
        uses = {}
        got = problems(root, files, shares, uses)
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as out:
            out.write(README_FIXTURE)
        got += table_problems(os.path.join(root, "README.md"), uses)
    return verdict(expected, got)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root")
    parser.add_argument("--manifest")
    parser.add_argument("--readme")
    parser.add_argument("--self-check", action="store_true")
    args = parser.parse_args()
    if args.self_check:
        return self_check()
    if not args.root or not args.manifest:
        parser.error("--root and --manifest are needed")
    files, shares = read_manifest(args.manifest)
    uses = {}
    found = problems(args.root, files, shares, uses)
    if args.readme:
        found += table_problems(args.readme, uses)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s), file(s) or table row(s) break the layers")
        return 1
    print(f"{len(files)} files, every include within the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
