#!/usr/bin/env python3
"""What durability costs, before and after, in one run on one disk.

  python3 tools/proof/figures.py [--build build] [--before /work/main/build] [--dir DIR]
                                 [--ops 200] [--stations 1,2,4,8] [--rounds 3]

For each build (--before is optional: an older build directory with dist/ and
the proof tools), on a data directory under --dir (default: a new one in the
current directory, so the figures are of this disk):
  - sync calls (fdatasync + fsync) per payment, key change and deletion, as
    counted by libduekeep_cutshim.so (of --build) preloaded into a station
    doing only that, less what opening the tables costs;
  - the time of each, against the fdatasync floor (one 4 KiB write and
    fdatasync of a file on the same disk);
  - payments per second for 1, 2, 4, 8 stations paying at once (the best of
    --rounds rounds);
and the same payment as one SQLite transaction in WAL mode with
synchronous=FULL (bill updated, closed record inserted, firm updated).
"""
import argparse
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

BILLS = 4000


def station(build, data, logs, *argv, env=None):
    r = subprocess.run([os.path.join(build, "duekeep_station"), data, logs] + list(argv),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                       env=env)
    if r.returncode != 0:
        sys.exit("duekeep_station failed: " + r.stderr)


def fresh(build, work, name):
    root = os.path.join(work, name)
    data, logs = os.path.join(root, "data"), os.path.join(root, "logs")
    shutil.copytree(os.path.join(build, "dist"), data)
    os.makedirs(logs)
    station(build, data, logs, "--make-data", "--bills", str(BILLS), "--seed", "7")
    return data, logs


def syncs(build, shim, work, kind, ops):
    """Syncs of one run of a station doing ops operations of kind."""
    data, logs = fresh(build, work, "syncs-%s-%d" % (kind, ops))
    counts = os.path.join(work, "counts")
    env = dict(os.environ, LD_PRELOAD=shim, DK_CUT="fsync:0", DK_CUT_COUNTS=counts)
    station(build, data, logs, "--id", "1", "--ops", str(ops), "--only", kind, "--seed", "3", env=env)
    with open(counts) as f:
        c = {k: int(v) for k, v in (line.strip().split("=") for line in f)}
    shutil.rmtree(os.path.dirname(data))
    return c["fdatasync"] + c["fsync"]


def ended_ok(logs, kind):
    n = 0
    for name in os.listdir(logs):
        if not name.startswith("station"):
            continue
        begun = {}
        with open(os.path.join(logs, name)) as f:
            for line in f:
                w = line.split()
                if len(w) >= 4 and w[2] == "begin":
                    begun[(w[0], w[1])] = w[3]
                elif len(w) >= 4 and w[2] == "end" and w[3] == "ok" and begun.get((w[0], w[1])) == kind:
                    n += 1
    return n


def run_stations(build, work, name, kind, stations, ops):
    """Seconds from the start of the stations to the end of the last, and
    the operations of kind that ended done."""
    data, logs = fresh(build, work, name)
    start = time.perf_counter()
    procs = [subprocess.Popen([os.path.join(build, "duekeep_station"), data, logs, "--id", str(i), "--ops",
                               str(ops), "--only", kind, "--seed", str(100 + i)],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
             for i in range(1, stations + 1)]
    for p in procs:
        p.wait()
    seconds = time.perf_counter() - start
    done = ended_ok(logs, kind)
    shutil.rmtree(os.path.dirname(data))
    return seconds, done


def fdatasync_floor(work, rounds=500):
    path = os.path.join(work, "floor")
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    block = b"x" * 4096
    os.pwrite(fd, block, 0)
    os.fdatasync(fd)
    start = time.perf_counter()
    for i in range(rounds):
        os.pwrite(fd, block, 0)
        os.fdatasync(fd)
    seconds = (time.perf_counter() - start) / rounds
    os.close(fd)
    os.unlink(path)
    return seconds


def sqlite_payment(work, rounds=500):
    path = os.path.join(work, "pay.sqlite")
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA synchronous=FULL")
    db.execute("CREATE TABLE bills(id INTEGER PRIMARY KEY, firm TEXT, account TEXT, amount INTEGER, status TEXT,"
               " datepaid TEXT, deleted INTEGER)")
    db.execute("CREATE INDEX bills_key ON bills(firm, account)")
    db.execute("CREATE TABLE closed(id INTEGER PRIMARY KEY, firm TEXT, account TEXT, amount INTEGER, status TEXT,"
               " datepaid TEXT, payid TEXT)")
    db.execute("CREATE INDEX closed_key ON closed(firm)")
    db.execute("CREATE TABLE firms(id INTEGER PRIMARY KEY, firm TEXT, balance INTEGER)")
    db.execute("BEGIN")
    for i in range(BILLS):
        db.execute("INSERT INTO bills VALUES(?,?,?,?,?,?,0)", (i + 1, "FIRM%d" % (i % 12), "A%d" % i, 1000, "DUE", ""))
    for i in range(12):
        db.execute("INSERT INTO firms VALUES(?,?,?)", (i + 1, "FIRM%d" % i, 10 ** 9))
    db.execute("COMMIT")
    start = time.perf_counter()
    for i in range(rounds):
        bill = i + 1
        db.execute("BEGIN")
        db.execute("UPDATE bills SET deleted=1, status='PAID IN FULL', datepaid='19940615' WHERE id=?", (bill,))
        db.execute("INSERT INTO closed(firm, account, amount, status, datepaid, payid)"
                   " SELECT firm, account, amount, 'PAID IN FULL', '19940615', 'Check - 1' FROM bills WHERE id=?",
                   (bill,))
        db.execute("UPDATE firms SET balance=balance-1000 WHERE id=?", (bill % 12 + 1,))
        db.execute("COMMIT")
    seconds = (time.perf_counter() - start) / rounds
    db.close()
    return seconds


def per_op(build, shim, work, kind, ops):
    """(syncs per operation, seconds per operation) of a station doing only kind."""
    s = (syncs(build, shim, work, kind, ops) - syncs(build, shim, work, kind, 0)) / ops
    t_ops, done = run_stations(build, work, "time-" + kind, kind, 1, ops)
    t_open, _ = run_stations(build, work, "time-open", kind, 1, 0)
    return s, (t_ops - t_open) / max(done, 1), done


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build")
    p.add_argument("--before", help="an older build directory to compare with")
    p.add_argument("--dir", default=".", help="where the data directories go (the disk measured)")
    p.add_argument("--ops", type=int, default=200)
    p.add_argument("--stations", default="1,2,4,8")
    p.add_argument("--rounds", type=int, default=3)
    args = p.parse_args()
    shim = os.path.join(os.path.abspath(args.build), "libduekeep_cutshim.so")
    builds = [("after", os.path.abspath(args.build))]
    if args.before:
        builds.insert(0, ("before", os.path.abspath(args.before)))
    work = tempfile.mkdtemp(prefix="duekeep-figures-", dir=os.path.abspath(args.dir))
    try:
        floor = fdatasync_floor(work)
        print("fdatasync floor (4 KiB write + fdatasync): %.0f us" % (floor * 1e6))
        lite = sqlite_payment(work)
        print("SQLite WAL synchronous=FULL payment transaction: %.0f us (%.1fx the floor)" % (lite * 1e6, lite / floor))
        for name, build in builds:
            for kind in ("pay", "key", "delete"):
                s, t, done = per_op(build, shim, work, kind, args.ops)
                print("%-6s %-6s %.2f syncs, %6.0f us each (%.1fx the floor; %d done)" %
                      (name, kind, s, t * 1e6, t / floor, done))
            for n in [int(x) for x in args.stations.split(",")]:
                best = 0.0
                for r in range(args.rounds):
                    seconds, done = run_stations(build, work, "rate-%d-%d" % (n, r), "pay", n, args.ops)
                    best = max(best, done / seconds)
                print("%-6s %d stations: %.0f payments/s" % (name, n, best))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
