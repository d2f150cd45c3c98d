#!/usr/bin/env python3
"""Builds the seed corpus of the fuzz target from real scripts: the cases of
tests/e2e/cases and the bundled example. Each case becomes one input in the
layout that fuzz_input.h decodes (see README.md). Run from anywhere:

    tests/fuzz/make_corpus.py            # rewrites tests/fuzz/corpus/

Inputs named finding__* are kept: they reproduce findings that no case can
show (an injected failure of one call).
"""

import math
import pathlib
import re
import shlex

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
CASES = ROOT / "tests" / "e2e" / "cases"
CORPUS = HERE / "corpus"

SEPARATOR = b"\n~~\n"
MAX_FILE = 1500   # bytes of one laid-out file
MAX_INPUT = 4000  # bytes of one input (the fuzzer runs with -max_len=4096)
OPTIONS = ["", "-v", "-t", "-ta", "-a", "-va", "-vx", "-tab"]
COPIES = ["c.bin", "@.bin", "t.bin", "d/c.bin"]
ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", '"': b'"', "\\": b"\\"}


def unquote(word):
    """A word of a case file: bare, or double quoted with escapes."""
    if not word.startswith('"'):
        return word.encode()
    out, i = b"", 1
    while i < len(word) - 1:
        c = word[i]
        if c == "\\":
            e = word[i + 1]
            if e == "x":
                out += bytes([int(word[i + 2:i + 4], 16)])
                i += 4
                continue
            out += ESCAPES[e]
            i += 2
            continue
        out += c.encode("latin-1")
        i += 1
    return out


def words(text):
    """Splits a directive line into words, quoted ones kept whole."""
    return re.findall(r'"(?:[^"\\]|\\.)*"|\S+', text)


def evaluate(expr, files):
    out = b""
    for term in words(expr):
        if term.startswith("#"):
            break
        if term.startswith('"') and "[" not in term[term.rfind('"'):]:
            out += unquote(term)
        elif term.startswith("x:"):
            out += bytes.fromhex(term[2:])
        elif term.startswith("fill("):
            n, b = [int(v, 0) for v in term[5:-1].split(",")]
            out += bytes([b]) * min(n, MAX_FILE)
        elif term.startswith("pattern("):
            n = min(int(term[8:-1], 0), MAX_FILE)
            out += bytes(i % 251 for i in range(n))
        elif term == "empty":
            pass
        else:
            m = re.match(r'^(".*"|[^\[]+)(?:\[(\w*):(\w*)\])?$', term)
            data = files.get(unquote(m.group(1)), b"")
            a = int(m.group(2), 0) if m.group(2) else 0
            b = int(m.group(3), 0) if m.group(3) else len(data)
            out += data[a:b]
    return out[:MAX_FILE]


def parse_cases(path):
    """Yields (name, args, files, folders, limit) for each case of a file."""
    lines = path.read_text(encoding="latin-1").split("\n")
    case = None
    i = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if line.startswith("=== "):
            if case:
                yield case
            case = {"name": line[4:], "args": [], "files": {}, "folders": [], "limit": None,
                    "modes": {}}
            continue
        if case is None:
            continue
        head, _, rest = line.partition(" ")
        if head in ("stdout", "stderr", "after", "file") and "<<" in rest and "=" not in rest.split("<<")[0]:
            end = rest.split("<<")[1]
            block = []
            while i < len(lines) and lines[i] != end:
                block.append(lines[i])
                i += 1
            i += 1
            if head == "file":
                name = unquote(words(rest)[0])
                case["files"][name] = "".join(l + "\n" for l in block).encode("latin-1")[:MAX_FILE]
        elif head == "args":
            case["args"] = [unquote(w) for w in words(rest) if not w.startswith("#")]
        elif head == "file":
            w = words(rest)
            case["files"][unquote(w[0])] = evaluate(rest.split("=", 1)[1], case["files"])
        elif head == "program":
            case["program"] = rest.strip()
        elif head == "dir":
            case["folders"].append(words(rest)[0])
        elif head == "limit-file-size":
            case["limit"] = int(words(rest)[0], 0)
        elif head == "mode":
            w = words(rest)
            case["modes"][unquote(w[0])] = int(w[1], 8)
    if case:
        yield case


def encode(args, files, folders, limit, modes=None):
    """One input: header bytes, script, script arguments, named files."""
    modes = modes or {}
    args = list(args)
    h0 = h1 = h2 = 0
    make_folders = b"--make-folders" in args
    if make_folders:
        args.remove(b"--make-folders")
    if args and args[0].decode("latin-1") in OPTIONS[1:]:
        h0 |= OPTIONS.index(args.pop(0).decode("latin-1"))
    if args and args[0] == b"-o" and len(args) > 1:
        h0 |= 8
        copy = args[1].decode("latin-1")
        h0 |= (COPIES.index(copy) if copy in COPIES else 0) << 4
        args = args[2:]
    target = args.pop(0) if args else b"t.bin"
    if target.startswith(b"-"):
        h0 |= 64
    script_name = args.pop(0) if args else b"s.pat"
    if limit is not None:
        amount = min(255, math.ceil(math.sqrt(limit)))
        h1 = 5 | (amount & 31) << 3
        h2 |= (amount >> 5) << 5
    if "d" in folders:
        h2 |= 1
    if "sub" in folders:
        h2 |= 8
    script = files.pop(script_name, b"")
    if not target.startswith(b"-") and target in files and target != b"t.bin":
        files[b"t.bin"] = files.pop(target)
        modes[b"t.bin"] = modes.pop(target, 0o644)
    # A target its owner may not write, as a case runs it as another user:
    # the fault that makes t.bin one to read only.
    if limit is None and b"t.bin" in files and not modes.get(b"t.bin", 0o644) & 0o200:
        h1 = 4
    # A folder d its owner may not write: the fault that makes it one to read only.
    if limit is None and "d" in folders and not modes.get(b"d", 0o755) & 0o200:
        h1 = 3
    # The option rides on the first line of the script arguments.
    parts = [script, b"\n".join(([b"--make-folders"] if make_folders else []) + args[:3])]
    for name, data in files.items():
        if len(data) >= MAX_FILE:  # a large file of its case: made large again
            name, data = b"*" + name, data[:251]
        parts.append(name + b"\n" + data)
    body = SEPARATOR.join(parts)
    return bytes([h0, h1, h2]) + body[: MAX_INPUT - 3]


def example_seed(script):
    """An example with the command line of its "- Run:" line and the files it names."""
    text = script.read_bytes()
    run = re.search(rb"^- Run:\s+welpor\s+(.*)$", text, re.M)
    if not run:
        return None
    args = [w.encode() for w in shlex.split(run.group(1).decode())]
    files = {}
    for path in sorted(script.parent.iterdir()):
        name = path.name.encode()
        if path.suffix == ".expected" or path == script:
            continue
        if name in text or name in args:
            files[name] = path.read_bytes()[:MAX_FILE]
    files[args[-1] if len(args) > 1 and args[-1].endswith(b".pat") else script.name.encode()] = text
    return encode(args, files, [], None)


def seed_name(*parts):
    return "__".join(re.sub(r"[^A-Za-z0-9]+", "_", p).strip("_") for p in parts)


def main():
    CORPUS.mkdir(exist_ok=True)
    for old in CORPUS.iterdir():
        if not old.name.startswith("finding__"):  # inputs kept from findings stay
            old.unlink()
    count = 0
    for path in sorted(CASES.glob("*.cases")):
        for case in parse_cases(path):
            if case.get("program", "welpor") != "welpor":
                continue  # the script maker's cases; its own fuzz target has seeds of its own
            data = encode(case["args"], dict(case["files"]), case["folders"], case["limit"],
                          dict(case["modes"]))
            (CORPUS / seed_name(path.stem, case["name"])).write_bytes(data)
            count += 1
    for script in sorted((ROOT / "examples").glob("*.pat")):
        data = example_seed(script)
        if data:
            (CORPUS / seed_name("examples", script.stem)).write_bytes(data)
            count += 1
    print(f"{count} seeds in {CORPUS}")


if __name__ == "__main__":
    main()
