#!/usr/bin/env python3
"""nimbrell-cli render end to end, against the pipeline of another commit.

Builds COMMIT's nimbrell-cli in its own worktree and build tree (kept under
--base-dir for the next run), then renders each case with both programs,
alternating (base, ours, base, ours ...) so that load drift moves both alike.
Prints, per case, the median wall time of each and their ratio, the encoding's
share of our wall time (from "Encoding the strip…" on standard error to the
exit) and both programs' peak resident memory.

Warm by default: each program first renders the case's preset once at 16 pixels,
so that the drivers' shader caches (Mesa's, and ours for a driver that keeps
pipelines) hold its pipelines. With --cold every run gets an empty
XDG_CACHE_HOME and compiles everything.

    bench/cli_render.py COMMIT [--ours build/cli/nimbrell-cli] [--repeat 3]
                        [--base-cli PATH] [--match TEXT] [--cold]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CASES = [
    # preset, face size, samples, format
    (preset, size, samples, fmt)
    for size, samples in ((1024, 2), (4096, 1))
    for preset in ("softbox-studio", "calibration", "archipelago")
    for fmt in ("png", "exr")
]

ENCODING = "Encoding the strip…"


def build_base(commit, base_dir):
    tree = os.path.join(base_dir, "tree")
    build = os.path.join(base_dir, "build")
    top = subprocess.check_output(["git", "rev-parse", "--show-toplevel"], text=True).strip()
    if not os.path.isdir(tree):
        subprocess.check_call(["git", "-C", top, "worktree", "add", "--detach", tree, commit])
    else:
        subprocess.check_call(["git", "-C", tree, "checkout", "--detach", "-q", commit])
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        subprocess.check_call(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                               "-DNIMBRELL_TESTS=OFF", "-DNIMBRELL_BENCH=OFF"],
                              stdout=subprocess.DEVNULL)
    subprocess.check_call(["cmake", "--build", build, "-j6", "--target", "nimbrell-cli"],
                          stdout=subprocess.DEVNULL)
    return os.path.join(build, "cli", "nimbrell-cli")


def run(cli, case, out_dir, cache_home):
    preset, size, samples, fmt = case
    out = os.path.join(out_dir, f"{preset}-{size}.{fmt}")
    args = [cli, "render", preset, "--size", str(size), "--samples", str(samples),
            "--format", fmt, "-o", out]
    env = dict(os.environ, XDG_CACHE_HOME=cache_home)
    start = time.monotonic()
    encoding_at = None
    proc = subprocess.Popen(args, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True,
                            env=env)
    for line in proc.stderr:
        if line.strip() == ENCODING:
            encoding_at = time.monotonic()
    _, status, usage = os.wait4(proc.pid, 0)
    end = time.monotonic()
    if status != 0:
        # The earlier pipeline took HDR and EXR faces up to 2048 only.
        return None
    os.remove(out)
    share = (end - encoding_at) / (end - start) if encoding_at else float("nan")
    return end - start, share, usage.ru_maxrss * 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("commit")
    parser.add_argument("--ours", default="build/cli/nimbrell-cli")
    parser.add_argument("--base-dir", default=os.path.join(tempfile.gettempdir(), "nimbrell-bench-base"))
    parser.add_argument("--base-cli", help="a nimbrell-cli already built from COMMIT")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--match", default="", help="only the cases whose name contains this")
    parser.add_argument("--cold", action="store_true",
                        help="every run with an empty cache folder: no compiled shaders kept")
    args = parser.parse_args()
    base = args.base_cli or build_base(args.commit, args.base_dir)
    print(f"base {args.commit}: {base}\nours: {args.ours}")
    print("cold: every run with an empty XDG_CACHE_HOME\n" if args.cold else
          "warm: each program's shaders compiled before the timed runs\n")
    print(f"{'case':34} {'base s':>8} {'ours s':>8} {'ratio':>6} {'enc %':>6} "
          f"{'base MB':>8} {'ours MB':>8} {'spread %':>9}")
    with tempfile.TemporaryDirectory() as out_dir:
        warm = {who: os.path.join(out_dir, f"cache-{who}") for who in ("base", "ours")}
        cold = os.path.join(out_dir, "cache-cold")
        for case in CASES:
            if args.match not in f"{case[0]} {case[1]} s{case[2]} {case[3]}":
                continue
            if not args.cold:
                for who, cli in (("base", base), ("ours", args.ours)):
                    run(cli, (case[0], 16, 1, case[3]), out_dir, warm[who])
            times = {"base": [], "ours": []}
            shares, rss = [], {"base": 0, "ours": 0}
            for _ in range(args.repeat):
                for who, cli in (("base", base), ("ours", args.ours)):
                    if args.cold:
                        shutil.rmtree(cold, ignore_errors=True)
                        os.makedirs(cold)
                    result = run(cli, case, out_dir, cold if args.cold else warm[who])
                    if result is None:
                        continue
                    wall, share, peak = result
                    times[who].append(wall)
                    rss[who] = max(rss[who], peak)
                    if who == "ours":
                        shares.append(share)
            name = f"{case[0]} {case[1]} s{case[2]} {case[3]}"
            if not times["ours"]:
                sys.exit(f"{name}: ours failed")
            o = statistics.median(times["ours"])
            spread = max((max(t) - min(t)) / statistics.median(t) for t in times.values() if t) * 100
            if times["base"]:
                b = statistics.median(times["base"])
                base_cols = f"{b:8.2f} {o:8.2f} {o / b:6.2f}"
            else:
                base_cols = f"{'n/a':>8} {o:8.2f} {'n/a':>6}"
            print(f"{name:34} {base_cols} {statistics.median(shares) * 100:6.1f} "
                  f"{rss['base'] / 1e6:8.0f} {rss['ours'] / 1e6:8.0f} {spread:9.0f}", flush=True)


if __name__ == "__main__":
    main()
