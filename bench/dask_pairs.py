#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Paired bench: the Dask driver on a local cluster against one run of the program.

A generated /RDW /VB file (records of 20 to 2,000 bytes in blocks of at most 27,998, the shared
bench's rdwvb data) is converted by `debloker IN OUT /RDW /VB` and by
`python3 -m debloker_dask --local W IN OUT /RDW /VB` (as parts, with --join, and as parts on a
cluster already running, given by --scheduler), interleaved,
N pairs; every output removed and the file system synced before each run (outside the timed
region), the input in the page cache (one untimed run of each first). Prints each case's median
wall time and the median of the pairs' ratios driver / program.

usage: bench/dask_pairs.py DEBLOKER [DRIVER_DIR]
env: BENCH_MB (default 2048), BENCH_PAIRS (default 5), BENCH_WORKERS (default 4),
     BENCH_DIR (default $TMPDIR or /tmp), BENCH_PYTHON (default /usr/bin/python3, which has Dask)
"""
import glob
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

MB = int(os.environ.get("BENCH_MB", "2048"))
PAIRS = int(os.environ.get("BENCH_PAIRS", "5"))
WORKERS = os.environ.get("BENCH_WORKERS", "4")
PYTHON = os.environ.get("BENCH_PYTHON", "/usr/bin/python3")


def text_record(rng, n):
    words = [b"ACCOUNT", b"NAME", b"SMITH", b"1234.56", b"CREDIT", b"00042", b"NORTH", b"X"]
    body = b" ".join(rng.choice(words) for _ in range(rng.randint(0, max(1, n // 8))))
    return body[:n].ljust(n, b" ")


def gen_rdwvb(path):
    """Blocks of RDW records up to 27,998 bytes, one chunk of them repeated up to the size."""
    rng = random.Random(4)
    blocks, cur = [], b""
    for _ in range(4000):
        n = rng.randint(20, 2000)
        r = (n + 4).to_bytes(2, "big") + b"\0\0" + text_record(rng, n)
        if len(cur) + len(r) + 4 > 27998:
            blocks.append((len(cur) + 4).to_bytes(2, "big") + b"\0\0" + cur)
            cur = b""
        cur += r
    blocks.append((len(cur) + 4).to_bytes(2, "big") + b"\0\0" + cur)
    chunk = b"".join(blocks)
    with open(path, "wb") as f:
        for _ in range(MB * 1024 * 1024 // len(chunk)):
            f.write(chunk)


# A local cluster that prints its scheduler's address and runs until its standard input closes.
CLUSTER = """
import logging, sys, distributed
if __name__ == "__main__":
    c = distributed.LocalCluster(n_workers=int(sys.argv[1]), threads_per_worker=1, processes=True,
                                 dashboard_address=None, silence_logs=logging.ERROR)
    print(c.scheduler_address, flush=True)
    sys.stdin.read()
    c.close()
"""


def outputs_size(out):
    return sum(os.path.getsize(p) for p in [out] + glob.glob(out + ".part-*") if os.path.exists(p))


def timed(argv, out, env=None):
    for p in [out] + glob.glob(out + ".part-*"):
        os.unlink(p) if os.path.exists(p) else None
    os.sync()
    t0 = time.perf_counter()
    run = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, env=env)
    t = time.perf_counter() - t0
    if run.returncode != 0:
        sys.exit("exit %d: %s\n%s" % (run.returncode, " ".join(argv), run.stderr.decode()))
    return t, outputs_size(out)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    driver_dir = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                                 os.path.join(os.path.dirname(__file__), "..", "contrib", "dask"))
    work = tempfile.mkdtemp(prefix="debloker-dask-bench-", dir=os.environ.get("BENCH_DIR"))
    try:
        source, out = os.path.join(work, "RDWVB.DAT"), os.path.join(work, "OUT.TXT")
        gen_rdwvb(source)
        env = dict(os.environ, PYTHONPATH=driver_dir)
        single = [program, source, out, "/RDW", "/VB", "/OVERWRITE"]
        driver = [PYTHON, "-m", "debloker_dask", "--local", WORKERS, "--bin", program]
        cases = {"parts": driver + [source, out, "/RDW", "/VB"],
                 "join": driver + ["--join", source, out, "/RDW", "/VB"]}
        # The same job on a cluster already running (started here, outside the timed runs): what
        # the driver costs without the start of its workers.
        cluster = subprocess.Popen([PYTHON, "-c", CLUSTER, WORKERS], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        address = cluster.stdout.readline().decode().strip()
        cases["running"] = [PYTHON, "-m", "debloker_dask", "--scheduler", address, "--bin",
                            program, source, out, "/RDW", "/VB"]
        print("machine: %d cores; input %d MB /RDW /VB; %s workers; %d pairs a case"
              % (os.cpu_count(), os.path.getsize(source) >> 20, WORKERS, PAIRS), flush=True)
        _, want = timed(single, out)
        results = []
        for name, argv in cases.items():
            _, got = timed(argv, out, env)
            if got != want:
                sys.exit("%s: %d bytes of output, one run writes %d" % (name, got, want))
            ratios, ts, ds = [], [], []
            for _ in range(PAIRS):
                t, _ = timed(single, out)
                d, _ = timed(argv, out, env)
                ratios.append(d / t)
                ts.append(t)
                ds.append(d)
            r = statistics.median(ratios)
            results.append("%s=%.2f" % (name, r))
            print("%-6s debloker %.2f s  driver %.2f s  ratio %.2f (min %.2f max %.2f)"
                  % (name, statistics.median(ts), statistics.median(ds), r, min(ratios),
                     max(ratios)), flush=True)
        print(" ".join(results))
        cluster.stdin.close()
        cluster.wait()
    finally:
        subprocess.call(["rm", "-rf", work])


if __name__ == "__main__":
    main()
