# SPDX-License-Identifier: Apache-2.0
"""Converts one file in parts on a Dask cluster with debloker.

    python3 -m debloker_dask [--scheduler tcp://HOST:8786 | --local N] [--join] [--bin PATH]
                             [--splits K] IN OUT WORDS...

The program cuts IN into record-aligned ranges (`debloker IN /SPLITS=K WORDS...`); every range is
one task, which runs `debloker IN OUT.part-NNNNN WORDS... /RANGE=START,LENGTH /OVERWRITE` on a
worker. The parts, in order, hold the lines a single run writes; --join streams them into OUT and
removes them. IN, OUT's folder and the working directory (relative names among WORDS, a copybook)
must be reachable under the same paths on every worker.

Exit codes: 0 every part converted; 1 a part skipped damage or left records unmatched (its report
lines are printed); otherwise the first failing range's code (255 a fatal error, 2 a refusal), with
the program's message and the range. After a fault the parts before the failing range are kept (or
joined), as is the failing range's own output up to the fault, so the output is what one run of
the program leaves; the parts after it are removed. A refusal leaves no output.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys

PART = "%s.part-%05d"
# Set by the tests only: a marker file's path. The task of range 1 kills its own worker the first
# time it runs (when the marker does not exist yet), so that the cluster has to run it again.
KILL_HOOK = "DEBLOKER_DASK_TEST_KILL"


def convert_range(program, cwd, source, part, words, start, length, index):
    """Runs on a worker: converts one range into `part`, written under a temporary name and
    renamed when the program is done, so that a task run again after its worker died leaves one
    whole part. Returns the program's exit code and its screen."""
    tmp = "%s.tmp-%s-%d" % (part, socket.gethostname(), os.getpid())
    argv = [program, source, tmp] + list(words) + ["/RANGE=%d,%d" % (start, length), "/OVERWRITE"]
    hook = os.environ.get(KILL_HOOK)
    if hook and index == 1:
        try:
            os.close(os.open(hook, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
        except FileExistsError:
            pass
        else:
            child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            child.kill()
            child.wait()
            os.kill(os.getpid(), signal.SIGKILL)
    try:
        run = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
    except OSError as e:
        return 255, "cannot run %s on %s: %s" % (program, socket.gethostname(), e)
    # The lines before a fault stay, as in a single run; a refusal leaves no output at all.
    if os.path.exists(tmp):
        os.replace(tmp, part)
    return run.returncode, run.stdout.decode("utf-8", "replace").replace("\r", "")


def fatal_lines(screen, code):
    """The program's own message in its captured screen: the fatal report, or the refusal's
    lines before the help text; the screen's last lines when neither is found."""
    lines = [l for l in screen.split("\n") if l.strip()]
    found = [l for l in lines if " in module DEBLOKER at address " in l]
    if not found and code == 2:
        for i, l in enumerate(lines):
            if l.endswith("Command syntax:"):
                found = lines[max(0, i - 1):i]
                break
    return found or lines[-3:]


def report_lines(screen):
    """The closing report's lines after the record count (places skipped, records unmatched)."""
    lines = screen.split("\n")
    for i, l in enumerate(lines):
        if l.startswith("Records processed:"):
            return [x for x in lines[i + 1:] if x.strip() and "Processing time" not in x
                    and not x.strip().startswith("File size:")]
    return []


def find_program(given):
    program = given or os.environ.get("DEBLOKER_BIN")
    if program:
        return os.path.abspath(program) if os.sep in program else (shutil.which(program) or program)
    return shutil.which("debloker")


def splits_of(program, source, count, words):
    """The program's record-aligned ranges: (start, length) pairs."""
    run = subprocess.run([program, source, "/SPLITS=%d" % count] + words, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        screen = run.stderr.decode("utf-8", "replace").replace("\r", "")
        raise JobError(run.returncode, fatal_lines(screen, run.returncode) + ["while cutting %s "
                       "into ranges" % source])
    ranges = []
    for line in run.stdout.decode().split("\n"):
        if line.strip():
            start, length = line.split()
            ranges.append((int(start), int(length)))
    return ranges


class JobError(Exception):
    def __init__(self, code, lines):
        super().__init__("\n".join(lines))
        self.code, self.lines = code, lines


def copy_into(dest, path, offset):
    """Writes path's bytes into the file dest at offset, in the kernel where it can (never
    holding the part in memory), and removes path."""
    with open(path, "rb") as src:
        size, done = os.fstat(src.fileno()).st_size, 0
        try:
            while done < size:
                n = os.copy_file_range(src.fileno(), dest, size - done, done, offset + done)
                if n == 0:
                    break
                done += n
        except OSError:
            pass
        while done < size:
            piece = os.pread(src.fileno(), min(size - done, 1 << 20), done)
            if not piece:
                raise OSError("%s shrank while it was joined" % path)
            done += os.pwrite(dest, piece, offset + done)
    os.unlink(path)


class Joiner:
    """Joins the parts into one file as they become ready in order: each part's place is known as
    soon as the parts before it are done, so several are copied at once."""

    def __init__(self, path, threads=4):
        from concurrent.futures import ThreadPoolExecutor
        self.path, self.offset = path, 0
        self.fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
        self.pool = ThreadPoolExecutor(threads)
        self.copies = []

    def add(self, part):
        size = os.path.getsize(part)
        self.copies.append(self.pool.submit(copy_into, self.fd, part, self.offset))
        self.offset += size

    def close(self):
        self.pool.shutdown(wait=True)
        os.close(self.fd)
        for c in self.copies:
            c.result()


def remove_quietly(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def run_job(client, program, source, out, words, splits, join, say):
    """Converts source into out's parts (or out itself with join) on the client's cluster; returns
    the exit code."""
    from distributed import as_completed

    ranges = splits_of(program, source, splits, words)
    parts = [PART % (out, i) for i in range(len(ranges))]
    cwd = os.getcwd()
    futures = {}
    for i, (start, length) in enumerate(ranges):
        f = client.submit(convert_range, program, cwd, source, parts[i], words, start, length, i,
                          key="debloker-%s-%05d" % (os.path.basename(out), i), pure=False)
        futures[f] = i
    done, first_bad, failure, skipped = {}, None, None, False
    joined = 0
    dest = Joiner(out + ".join-tmp") if join else None
    try:
        for f in as_completed(list(futures)):
            i = futures[f]
            if first_bad is not None and i > first_bad:
                continue
            try:
                code, screen = f.result()
            except Exception as e:  # the worker died too often, or the task could not run
                code, screen = 255, "%s: %s" % (type(e).__name__, e)
            start, length = ranges[i]
            if code not in (0, 1):
                if first_bad is None or i < first_bad:
                    first_bad = i
                    failure = JobError(code, fatal_lines(screen, code) + [
                        "in range %d of %d: /RANGE=%d,%d (exit code %d)"
                        % (i, len(ranges), start, length, code)])
                    for g, j in futures.items():
                        if j > i:
                            g.cancel()
                done[i] = True
            else:
                if code == 1:
                    skipped = True
                    for line in report_lines(screen) or ["(exit code 1)"]:
                        say("range %d (/RANGE=%d,%d): %s" % (i, start, length, line.strip()))
                done[i] = True
            if dest is not None:
                while joined in done and (first_bad is None or joined <= first_bad):
                    if os.path.exists(parts[joined]):
                        dest.add(parts[joined])
                    joined += 1
            if first_bad is not None and all(j in done for j in range(first_bad + 1)):
                break
    finally:
        # A refusal touches no output, as in a single run; after a fault the lines before it stay.
        refused = failure is not None and failure.code == 2
        if dest is not None:
            dest.close()
            if refused:
                remove_quietly(out + ".join-tmp")
            else:
                os.replace(out + ".join-tmp", out)
        if first_bad is not None:
            for j in range(0 if refused else first_bad + 1, len(parts)):
                remove_quietly(parts[j])
        # Attempts of tasks whose worker died leave their temporary files behind.
        folder = os.path.dirname(out) or "."
        base = os.path.basename(out) + ".part-"
        for name in os.listdir(folder):
            if name.startswith(base) and ".tmp-" in name:
                remove_quietly(os.path.join(folder, name))
    if failure is not None:
        raise failure
    say("%d ranges converted into %s" % (len(ranges), out if join else PART % (out, 0)
                                         + (" ..." if len(ranges) > 1 else "")))
    return 1 if skipped else 0


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m debloker_dask",
        description="Converts one file in parts on a Dask cluster: one debloker run per range.")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running scheduler, tcp://HOST:8786")
    where.add_argument("--local", metavar="N", type=int,
                       help="start a cluster of N worker processes on this machine (the default, "
                            "with as many workers as cores)")
    parser.add_argument("--join", action="store_true", help="write one file OUT, not OUT.part-NNNNN")
    parser.add_argument("--bin", metavar="PATH",
                        help="the program (default: $DEBLOKER_BIN, else debloker on PATH)")
    parser.add_argument("--splits", metavar="K", type=int,
                        help="ask for at most K ranges (default: 4 per worker)")
    parser.add_argument("input", metavar="IN")
    parser.add_argument("output", metavar="OUT")
    parser.add_argument("words", metavar="WORDS", nargs=argparse.REMAINDER,
                        help="the program's layout words and switches, as for debloker IN OUT")
    args = parser.parse_args(argv)
    say = lambda line: print(line, file=sys.stderr, flush=True)

    program = find_program(args.bin)
    if not program:
        parser.error("debloker is not on PATH: give --bin PATH or set DEBLOKER_BIN")
    if args.input == "-" or args.output == "-":
        parser.error("IN and OUT must be files that every worker reaches, not standard streams")
    if args.local is not None and args.local < 1 or args.splits is not None and args.splits < 1:
        parser.error("--local and --splits take a number from 1 up")
    for w in args.words:
        if w.upper().startswith(("/SPLITS", "/RANGE")):
            parser.error("%s is the driver's to give" % w)
    words = [w for w in args.words if w.upper() != "/OVERWRITE"]
    source, out = os.path.abspath(args.input), os.path.abspath(args.output)
    if not os.path.isdir(os.path.dirname(out)):
        parser.error("the folder of %s does not exist" % args.output)

    import logging
    import cloudpickle
    from distributed import Client, LocalCluster

    # The workers need not have this module: the task goes to them by value.
    if __name__ != "__main__":
        cloudpickle.register_pickle_by_value(sys.modules[__name__])
    cluster = None
    try:
        if args.scheduler:
            client = Client(args.scheduler)
            client.wait_for_workers(1)
        else:
            cluster = LocalCluster(n_workers=args.local or os.cpu_count() or 1, threads_per_worker=1,
                                   processes=True, dashboard_address=None,
                                   silence_logs=logging.ERROR)
            client = Client(cluster)
        with client:
            workers = len(client.scheduler_info()["workers"])
            return run_job(client, program, source, out, words, args.splits or 4 * max(workers, 1),
                           args.join, say)
    except JobError as e:
        for line in e.lines:
            say(line)
        return e.code
    finally:
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    sys.exit(main())
