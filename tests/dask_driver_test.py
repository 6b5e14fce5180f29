# SPDX-License-Identifier: Apache-2.0
"""The Dask driver (contrib/dask) on a local cluster against one run of the program.

    python3 dask_driver_test.py DEBLOKER SAMPLES_DIR DRIVER_DIR

Run by the interpreter that has Dask (Debian's python3-distributed goes into /usr/bin/python3).
Without Dask the test is skipped (exit 77), except under CI, where it fails.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

# The worker processes import this file afresh (as __mp_main__): the arguments are read in main.
PROGRAM = SAMPLES = DRIVER_DIR = None
distributed = debloker_dask = None

# name, input, words, whether it can be cut: the layouts the parts must give byte for byte as one
# run does. In vbs.dat every block but the first starts inside a spanned record, so it is one range;
# spanned.dat (made below) has blocks that start with a record and blocks that do not.
LAYOUTS = [
    ("fb80", "fb80.dat", ["80", "800"], True),
    ("rdwvb", "rdwvb.dat", ["/RDW", "/VB"], True),
    ("vbs", "vbs.dat", ["/VBS"], False),
    ("spanned", "spanned.dat", ["/VBS"], True),
    ("orders csv", "orders.dat", ["/COPYBOOK=orders.cpy"], True),
]


def single_run(source, out, words):
    """One run of the program: its exit code and screen."""
    run = subprocess.run([PROGRAM, source, out] + words + ["/OVERWRITE"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return run.returncode, run.stdout.decode("utf-8", "replace").replace("\r", "")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write_spanned(path):
    """A VBS file of blocks of at most 2,000 bytes: a record that does not fit the rest of a block
    starts the next one when it fits there, or else is spanned over as many as it takes."""
    rng = random.Random(31)
    blocks, cur = [], b""
    def close():
        nonlocal cur
        blocks.append((len(cur) + 4).to_bytes(2, "big") + b"\0\0" + cur)
        cur = b""
    for n in range(400):
        data = (b"%05d " % n) * rng.choice((0, 1, 3, 20, 90, 600))
        if len(cur) + 4 + len(data) > 1996 and len(data) <= 1992 and cur:
            close()
        first = True
        while True:
            room = 1996 - len(cur) - 4
            if room < 1:
                close()
                continue
            take, data = data[:room], data[room:]
            code = (0 if not data else 1) if first else (2 if not data else 3)
            cur += (len(take) + 4).to_bytes(2, "big") + bytes([code, 0]) + take
            first = False
            if not data:
                break
    close()
    with open(path, "wb") as f:
        f.write(b"".join(blocks))


def bad_rdw_copy(folder):
    """rdwvb.dat with the first RDW of a block past the middle made length 2: the offset of that
    RDW in the whole file."""
    data = bytearray(read(os.path.join(SAMPLES, "rdwvb.dat")))
    pos = 0
    while pos < len(data) // 2:
        pos += int.from_bytes(data[pos:pos + 2], "big")
    data[pos + 4:pos + 6] = b"\x00\x02"
    path = os.path.join(folder, "bad.dat")
    with open(path, "wb") as f:
        f.write(data)
    return path, pos + 4


class DaskDriverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import logging
        cls.cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                               dashboard_address=None, silence_logs=logging.ERROR)
        cls.client = distributed.Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="debloker-dask-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.said = []

    def job(self, source, out, words, join, splits=16):
        """Runs the driver's job on the shared cluster: its exit code and the lines it printed."""
        self.said = []
        try:
            code = debloker_dask.run_job(self.client, PROGRAM, source, out, words, splits, join,
                                         self.said.append)
        except debloker_dask.JobError as e:
            code, self.said = e.code, self.said + e.lines
        return code, self.said

    def parts(self, out):
        folder, base = os.path.dirname(out), os.path.basename(out) + ".part-"
        return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.startswith(base))

    def test_parts_and_join_equal_one_run(self):
        write_spanned(os.path.join(self.dir, "spanned.dat"))
        for name, sample, words, cut in LAYOUTS:
            for join in (False, True):
                with self.subTest(layout=name, join=join):
                    source = os.path.join(SAMPLES, sample)
                    if not os.path.exists(source):
                        source = os.path.join(self.dir, sample)
                    ref = os.path.join(self.dir, "ref.txt")
                    self.assertEqual(single_run(source, ref, words)[0], 0)
                    out = os.path.join(self.dir, "%s-%d.txt" % (name.split()[0], join))
                    code, said = self.job(source, out, words, join)
                    self.assertEqual(code, 0, said)
                    parts = self.parts(out)
                    if join:
                        self.assertEqual(parts, [])
                        self.assertEqual(read(out), read(ref))
                    else:
                        self.assertFalse(os.path.exists(out))
                        if cut:
                            self.assertGreater(len(parts), 1, "the file was not cut into ranges")
                        self.assertEqual(b"".join(read(p) for p in parts), read(ref))

    def test_fault_in_the_middle(self):
        source, offset = bad_rdw_copy(self.dir)
        ref = os.path.join(self.dir, "ref.txt")
        ref_code, ref_screen = single_run(source, ref, ["/RDW", "/VB"])
        self.assertEqual(ref_code, 255)
        self.assertIn("Bad RDW at byte %s " % format(offset, ","), ref_screen)
        for join in (False, True):
            with self.subTest(join=join):
                out = os.path.join(self.dir, "out%d.txt" % join)
                code, said = self.job(source, out, ["/RDW", "/VB"], join)
                self.assertEqual(code, 255)
                text = "\n".join(said)
                self.assertIn("Bad RDW at byte %s (00 02 00 00): length 2 is below 4"
                              % format(offset, ","), text)
                self.assertIn("/RANGE=", text)
                # What is left is what the single run leaves: every line before the fault.
                got = read(out) if join else b"".join(read(p) for p in self.parts(out))
                self.assertEqual(got, read(ref))
                if not join:
                    self.assertGreater(len(self.parts(out)), 1)
                self.assertFalse([p for p in self.parts(out) if ".tmp-" in p])

    def test_skip_is_exit_1_with_the_place(self):
        source, offset = bad_rdw_copy(self.dir)
        ref = os.path.join(self.dir, "ref.txt")
        self.assertEqual(single_run(source, ref, ["/RDW", "/VB", "/SKIP"])[0], 1)
        out = os.path.join(self.dir, "out.txt")
        code, said = self.job(source, out, ["/RDW", "/VB", "/SKIP"], True)
        self.assertEqual(code, 1, said)
        self.assertTrue(any("at byte %s" % format(offset, ",") in l and "/RANGE=" in l
                            for l in said), said)
        self.assertEqual(read(out), read(ref))

    def test_refusal_before_any_task(self):
        out = os.path.join(self.dir, "out.txt")
        code, said = self.job(os.path.join(SAMPLES, "fb80.dat"), out, ["80", "801"], True)
        self.assertEqual(code, 2)
        self.assertIn("BLKSIZE must be even multiple of LRECL", "\n".join(said))
        self.assertEqual(os.listdir(self.dir), [])

    def test_worker_killed_during_the_job(self):
        # Through the command line, on a cluster of its own: the hook kills the worker that runs
        # range 1 the first time, and the cluster runs that range again elsewhere.
        source = os.path.join(SAMPLES, "rdwvb.dat")
        ref = os.path.join(self.dir, "ref.txt")
        self.assertEqual(single_run(source, ref, ["/RDW", "/VB"])[0], 0)
        marker = os.path.join(self.dir, "killed")
        env = dict(os.environ, PYTHONPATH=DRIVER_DIR, DEBLOKER_BIN=PROGRAM)
        env[debloker_dask.KILL_HOOK] = marker
        for join in (False, True):
            with self.subTest(join=join):
                if os.path.exists(marker):
                    os.unlink(marker)
                out = os.path.join(self.dir, "out%d.txt" % join)
                run = subprocess.run([sys.executable, "-m", "debloker_dask", "--local", "4",
                                      "--splits", "8"] + (["--join"] if join else [])
                                     + [source, out, "/RDW", "/VB"], env=env, cwd=self.dir,
                                     stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                self.assertEqual(run.returncode, 0, run.stderr.decode())
                self.assertTrue(os.path.exists(marker), "the hook did not kill a worker")
                parts = self.parts(out)
                got = read(out) if join else b"".join(read(p) for p in parts)
                self.assertEqual(got, read(ref))
                self.assertFalse([p for p in parts if ".tmp-" in p])


def main():
    global PROGRAM, SAMPLES, DRIVER_DIR, distributed, debloker_dask
    PROGRAM, SAMPLES, DRIVER_DIR = (os.path.abspath(a) for a in sys.argv[1:4])
    del sys.argv[1:4]
    try:
        import distributed
    except ImportError:
        print("Dask is missing for %s: install python3-distributed (apt-get) to run this test"
              % sys.executable)
        return 1 if os.environ.get("CI") else 77
    sys.path.insert(0, DRIVER_DIR)
    import debloker_dask
    # Relative names among the words (the copybook) are taken from the working directory.
    os.chdir(SAMPLES)
    return 0 if unittest.main(verbosity=2, exit=False).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
