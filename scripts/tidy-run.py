#!/usr/bin/env python3
"""Runs clang-tidy over the project's translation units in parallel and fails
on any finding (scripts/tidy.sh calls it).

A unit found clean is remembered in a cache folder under a key made of its
preprocessed text (comments and macro definitions kept, so NOLINT lines and
macros count), its flags, the check set and clang-tidy's version: a later run
skips it while none of these change, as ccache does for the compiler.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

OWN = r"/(Kesto|Common|libbrenlox2|tools|bench|tests)/"


def compile_args(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def preprocess_command(args):
    """The unit's compile command turned into one that prints its preprocessed text."""
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a == "-c":
            continue
        out.append(a)
    return out + ["-E", "-C", "-dD", "-o", "-"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--cache", default="")
    ap.add_argument("--clang-tidy", default="clang-tidy")
    ap.add_argument("filter", nargs="?", default=".")
    opt = ap.parse_args()

    root = opt.root.rstrip("/")
    own = re.compile(re.escape(root) + OWN)
    wanted = re.compile(opt.filter)
    # The project's own units only: generated protobuf sources are not ours,
    # and the row-type probe that must not compile is left to its own test.
    entries = [
        e for e in json.load(open(os.path.join(opt.build, "compile_commands.json")))
        if own.match(e["file"]) and wanted.search(e["file"][len(root) + 1:])
        and "row_types_mismatch" not in e.get("output", e.get("command", ""))
    ]

    version = subprocess.run([opt.clang_tidy, "--version"], capture_output=True, check=True).stdout
    # Every configuration file counts: a folder's own (tests/) refines the root's.
    config = b""
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not d.startswith("build"))
        if ".clang-tidy" in files:
            config += open(os.path.join(folder, ".clang-tidy"), "rb").read()
    salt = hashlib.sha256(version + config + open(__file__, "rb").read()).digest()
    if opt.cache:
        os.makedirs(opt.cache, exist_ok=True)

    work = tempfile.mkdtemp(prefix="kesto-tidy.")
    with open(os.path.join(work, "compile_commands.json"), "w") as f:
        json.dump(entries, f)

    def key_of(entry):
        args = compile_args(entry)
        pre = subprocess.run(preprocess_command(args), cwd=entry["directory"], capture_output=True)
        if pre.returncode != 0:
            return None
        h = hashlib.sha256(salt)
        h.update(" ".join(args).replace(root, "").encode())
        h.update(pre.stdout.replace(root.encode(), b""))
        return h.hexdigest()

    def check(entry):
        key = key_of(entry) if opt.cache else None
        stamp = os.path.join(opt.cache, key) if key else None
        if stamp and os.path.exists(stamp):
            os.utime(stamp)
            return entry["file"], 0, "", True
        r = subprocess.run([opt.clang_tidy, "-p", work, "--quiet", entry["file"]],
                           capture_output=True, text=True, errors="replace")
        if r.returncode == 0 and stamp:
            open(stamp, "w").close()
        return entry["file"], r.returncode, r.stdout + r.stderr, False

    start = time.time()
    failed, cached = [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opt.jobs)) as pool:
        for done in concurrent.futures.as_completed([pool.submit(check, e) for e in entries]):
            name, rc, output, hit = done.result()
            cached += hit
            if rc != 0:
                failed.append(name)
                # The findings, without clang-tidy's counters.
                lines = [l for l in output.splitlines()
                         if not re.match(r"^\d+ (warning|error)s? .*generated\.$|^Suppressed \d+ warnings", l)]
                print("\n".join(lines), flush=True)
    # Stamps not used for a month go.
    if opt.cache:
        old = time.time() - 30 * 86400
        for n in os.listdir(opt.cache):
            p = os.path.join(opt.cache, n)
            if os.path.getmtime(p) < old:
                os.remove(p)
    for n in os.listdir(work):
        os.remove(os.path.join(work, n))
    os.rmdir(work)

    print(f"tidy: {len(entries)} units ({cached} unchanged since a clean run), "
          f"{time.time() - start:.0f} s, " + (f"findings in {len(failed)}" if failed else "clean"),
          file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
