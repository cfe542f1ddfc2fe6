#!/usr/bin/env python3
"""Proof of the sharing and crash promises, on a copy of build/dist.

  python3 tools/proof/proof.py soak  [--stations 8] [--ops 200]  [--seed 1] [--build build] [--keep DIR]
  python3 tools/proof/proof.py crash [--kills 50] [--companions 0] [--allow-litter] [--seed 1] [--build build] [--keep DIR]
  python3 tools/proof/proof.py selftest [--ops 200]
  python3 tools/proof/proof.py powercut [--cuts 20] [--kinds pwrite64,fdatasync,fsync,rename,unlink]
                                        [--ops 12] [--jobs 4] [--skip-ok] [--seed 1] [--build build] [--keep DIR]
  python3 tools/proof/proof.py net soak|crash [--one-mount] [the options of soak or crash]

soak:  N stations (duekeep_station) work at once on one data directory, each
       doing OPS mixed operations; then duekeep_check replays their logs
       against the tables and python3-dbf reads every table.
crash: one station at a time doing one kind of write (append, key change,
       payment, settings save, clean-up: pack and index creation) is killed
       with SIGKILL at a random instant; the next station opens the tables,
       then the same checks run after every kill. With --companions N, N more
       stations work all through (paused between two operations while the
       tables are read; killed before the end). A clean-up ends the run (the
       stray files made an hour older first), after which no litter may be
       left (--allow-litter: reported only).
selftest: one station works alone, then copies of its directory are damaged
       one way each (a balance, a closed record, a bill, an index, a blank
       record, a temporary file, the settings file): the checker must pass the sound copy and
       report each damage.
powercut: a station on a LazyFS mount is stopped before the N-th call of
       one kind, --cuts times for each kind; what a power cut would leave
       (synced data alone, and unsynced pages kept or dropped at random) is
       opened by the next station, judged, cleaned up and judged again (see
       powercut.py). --skip-ok: exit 0 where LazyFS cannot run.
net:   the soak or the crash campaign on a GlusterFS volume mounted twice
       through FUSE (tools/proof/glusterbed.py), the stations split across the
       two mounts; exit status 77 when the bed cannot be brought up here.
soak --only KIND: every station does one kind of operation (pay, add, ...).
Exit status 0 when every check passed.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import powercut

try:
    import dbf
except ImportError:  # python3-dbf is a Debian package: use the system python
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

TABLES = ["DUEKEEP.DKT", "CARDS.DKT", "CLOSEOUT.DKT", "SUBJECTS.DKT"]
CRASH_KINDS = ["add", "key", "pay", "settings", "scan", "cleanup"]


def make_dirs(args):
    if args.keep and os.path.exists(args.keep):
        sys.exit(args.keep + " exists: name a new directory")
    root = args.keep or tempfile.mkdtemp(prefix="duekeep-proof-")
    data, logs = os.path.join(root, "data"), os.path.join(root, "logs")
    if args.mounts:  # the data directory on the share, reached through its first mount
        data = os.path.join(args.mounts[0], "data-" + os.path.basename(root))
    shutil.copytree(os.path.join(args.build, "dist"), data)
    os.makedirs(logs)
    tool(args, "duekeep_station", data, logs, "--make-data", "--seed", str(args.seed))
    return root, data, logs


def views(args, data):
    """The data directory as each mount shows it (one view on a local disk)."""
    if not args.mounts:
        return [data]
    mounts = args.mounts[:1] if args.one_mount else args.mounts
    return [os.path.join(m, os.path.basename(data)) for m in mounts]


def tool(args, name, *argv, check=True):
    cmd = [os.path.join(args.build, name)] + list(argv)
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if check and r.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (name, r.returncode, r.stdout, r.stderr))
    return r


def read_with_dbf(data, read_before=None):
    """Reads every field of every record with python3-dbf; returns the faults.

    read_before, kept by the caller from one reading to the next, holds the
    record images already read without a fault under the same header: their
    fields read the same again, so only new images are read field by field.
    """
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        for name in TABLES:
            link = os.path.join(tmp, name.lower().replace(".dkt", ".dbf"))
            os.symlink(os.path.join(data, name), link)
            with open(link, "rb") as f:
                raw = f.read()
            start, width = int.from_bytes(raw[8:10], "little"), int.from_bytes(raw[10:12], "little")
            # The header without its date and record count.
            known = set() if read_before is None else read_before.setdefault((name, raw[:1] + raw[8:start]), set())
            try:
                t = dbf.Table(link)
                t.open(dbf.READ_ONLY)
                for i in range(len(t)):
                    image = raw[start + i * width:start + (i + 1) * width]
                    if image in known:
                        continue
                    record = t[i]
                    for field in t.field_names:
                        record[field]
                    known.add(image)
                t.close()
            except Exception as e:  # any fault python3-dbf finds is ours
                faults.append("%s: %s" % (name, e))
    return faults


def check(args, data, logs, allow_litter=True, read_before=None):
    """Runs duekeep_check and the python3-dbf reading (see read_with_dbf);
    returns (ok, summary line, text)."""
    extra = ["--allow-litter"] if allow_litter else []
    # Both only read: python3-dbf reads while the checker runs.
    checker = subprocess.Popen([os.path.join(args.build, "duekeep_check"), data, logs] + extra,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    faults = read_with_dbf(data, read_before)
    out, err = checker.communicate()
    text = out + err + "".join("  python3-dbf: %s\n" % f for f in faults)
    lines = [l for l in out.splitlines() if l.startswith("lost=")]
    summary = (lines[-1] if lines else "checker-failed=1") + " python3-dbf=%d" % len(faults)
    return checker.returncode == 0 and not faults, summary, text


def soak(args):
    root, data, logs = make_dirs(args)
    start = time.time()
    seen = views(args, data)
    only = ["--only", args.only] if args.only else []
    stations = [subprocess.Popen([os.path.join(args.build, "duekeep_station"), seen[(i - 1) % len(seen)], logs,
                                  "--id", str(i), "--ops", str(args.ops),
                                  "--seed", str(args.seed * 1000 + i), "--timing"] + only,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True)
                for i in range(1, args.stations + 1)]
    failed = 0
    payments, pay_seconds = 0, 0.0
    for s in stations:
        out, err = s.communicate()
        if s.returncode != 0:
            failed += 1
            sys.stderr.write(err)
        for line in out.splitlines():
            if line.startswith("payments "):
                payments += int(line.split()[1])
                pay_seconds += float(line.split()[2])
    seconds = time.time() - start
    ok, summary, text = check(args, data, logs, allow_litter=False)
    print(text, end="")
    print("soak: %d stations x %d operations in %.1f s, %d stations failed" %
          (args.stations, args.ops, seconds, failed))
    print("soak: " + summary)
    if payments:
        print("soak: %d payments, %.2f ms a payment, %.1f payments/s (all stations, whole run)" %
              (payments, 1000 * pay_seconds / payments, payments / seconds))
    finish(args, root)
    return 0 if ok and failed == 0 else 1


def kill_one(args, data, logs, number, kind, rng):
    """Starts a station doing one kind of write and kills it at a random instant."""
    s = subprocess.Popen([os.path.join(args.build, "duekeep_station"), data, logs,
                          "--id", str(number), "--ops", "1000000", "--only", kind,
                          "--seed", str(rng.randrange(1 << 30))],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    s.stdout.readline()  # "ready": the tables are open
    time.sleep(rng.uniform(0, 0.03))
    s.send_signal(signal.SIGKILL)
    s.wait()
    s.stdout.close()


def start_companions(args, data, logs):
    """Stations at work all through the campaign: what a killed station left
    must be finished without touching their work in flight."""
    out = []
    other = views(args, data)[-1]  # on a share: the mount the killed stations do not use
    for i in range(args.companions):
        s = subprocess.Popen([os.path.join(args.build, "duekeep_station"), other, logs,
                              "--id", str(3 * args.kills + 2 + i), "--ops", "100000000",
                              "--seed", str(args.seed * 7919 + i)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        s.stdout.readline()
        out.append(s)
    return out


def pause(stations):
    """Waits until every station stands between two operations."""
    for s in stations:
        s.stdin.write("p")
        s.stdin.flush()
    for s in stations:
        s.stdout.readline()  # "paused"


def go_on(stations):
    for s in stations:
        s.stdin.write("g")
        s.stdin.flush()


def kill_all(stations):
    for s in stations:
        s.send_signal(signal.SIGKILL)
        s.wait()
        s.stdout.close()
        if s.stdin:
            s.stdin.close()


def age_stray_files(data, seconds=3600):
    """Makes the files of the data directory that are not tables, indexes or
    the program's own files an hour older."""
    kept = set(TABLES) | {"DUEKEEP.SRT", "CARDS.SRT", "CLOSEOUT.SRT", "SUBJECTS.SRT", "MYDATE.SRT",
                          "CLOSEDAT.SRT", "BILLSET.DTA", "DUEKEEPP.DTA", "DUEKEEP.TXT", "DKINTENT.TAG",
                          "DKINTENT.LOG", "DKINTENT.OLD", "duekeep"}
    for name in os.listdir(data):
        if name not in kept:
            st = os.stat(os.path.join(data, name))
            os.utime(os.path.join(data, name), (st.st_atime - seconds, st.st_mtime - seconds))


def crash(args):
    root, data, logs = make_dirs(args)
    rng = random.Random(args.seed)
    onsets = {k: {} for k in CRASH_KINDS}
    bad_rounds = 0
    last = None
    companions = start_companions(args, data, logs)
    read_before = {}
    for n in range(1, args.kills + 1):
        kind = CRASH_KINDS[(n - 1) % len(CRASH_KINDS)]
        kill_one(args, data, logs, n, kind, rng)
        # The next station opens the tables (and finishes what the killed one left).
        tool(args, "duekeep_station", data, logs, "--id", str(args.kills + n), "--ops", "0")
        # Companions stand still between two operations while the tables are read.
        pause(companions)
        ok, summary, text = check(args, data, logs, read_before=read_before)
        go_on(companions)
        if not ok:
            bad_rounds += 1
        if summary != last:
            if not ok:
                print("after kill %d (%s):\n%s" % (n, kind, text), end="")
            for figure in figures(summary, last):
                onsets[kind][figure] = onsets[kind].get(figure, 0) + 1
            last = summary
        if n % 100 == 0:
            print("crash: %d kills so far, %d rounds with a fault" % (n, bad_rounds), flush=True)
    kill_all(companions)
    tool(args, "duekeep_station", data, logs, "--id", str(2 * args.kills + 2), "--ops", "0")
    # Some time later a clean-up removes what the crashes left (a temporary
    # file counts as left behind only once it is old).
    age_stray_files(data)
    tool(args, "duekeep_station", data, logs, "--id", str(2 * args.kills + 1), "--ops", "1", "--only", "cleanup")
    ok, summary, text = check(args, data, logs, allow_litter=args.allow_litter)
    print(text, end="")
    print("crash: %d kills, %d rounds with a fault" % (args.kills, bad_rounds))
    for kind in CRASH_KINDS:
        print("crash: killed in %-8s new faults %s" % (kind, onsets[kind] or "none"))
    print("crash: after the final clean-up: " + summary)
    finish(args, root)
    return 0 if ok and bad_rounds == 0 else 1


def figures(summary, before):
    """Names of the figures of summary that grew since before."""
    def parse(s):
        return {k: float(v) for k, v in (w.split("=") for w in (s or "").split())}
    now, was = parse(summary), parse(before)
    return [k for k, v in now.items() if v > was.get(k, 0)]


class RawTable:
    """A dBASE III table edited byte by byte, as a damaged disk or a careless tool would."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            head = f.read(32)
            self.count = int.from_bytes(head[4:8], "little")
            self.header = int.from_bytes(head[8:10], "little")
            self.width = int.from_bytes(head[10:12], "little")
            self.fields, offset = {}, 1
            while True:
                d = f.read(32)
                if d[0] == 0x0D:
                    break
                self.fields[d[:11].split(b"\0")[0].decode()] = (offset, d[16])
                offset += d[16]

    def _at(self, recno, field=None):
        off, width = self.fields[field] if field else (0, self.width)
        return self.header + (recno - 1) * self.width + off, width

    def get(self, recno, field):
        pos, width = self._at(recno, field)
        with open(self.path, "rb") as f:
            f.seek(pos)
            return f.read(width).decode("cp437")

    def put(self, recno, field, text):
        pos, width = self._at(recno, field)
        with open(self.path, "r+b") as f:
            f.seek(pos)
            f.write(text.encode("cp437")[:width].ljust(width))

    def live(self):
        return [r for r in range(1, self.count + 1) if self.get(r, "NOTES" if "NOTES" in self.fields
                                                              else "CREDITFIRM").strip()
                and self._flag(r) == b" "]

    def _flag(self, recno):
        with open(self.path, "rb") as f:
            f.seek(self._at(recno)[0])
            return f.read(1)

    def mark_deleted(self, recno):
        with open(self.path, "r+b") as f:
            f.seek(self._at(recno)[0])
            f.write(b"*")

    def append_blank(self):
        with open(self.path, "r+b") as f:
            f.seek(self._at(self.count + 1)[0])
            f.write(b" " * self.width + b"\x1a")
            f.seek(4)
            f.write((self.count + 1).to_bytes(4, "little"))


def money_plus_cent(t, recno, field):
    cents = round(float(t.get(recno, field)) * 100) + 1
    t.put(recno, field, ("%d.%02d" % divmod(cents, 100)).rjust(t.fields[field][1]))


def damage_cases(data):
    """Each: what is done to a sound directory, and the figure that must then show it."""
    bills, closed = RawTable(os.path.join(data, "DUEKEEP.DKT")), RawTable(os.path.join(data, "CLOSEOUT.DKT"))
    firms = RawTable(os.path.join(data, "CARDS.DKT"))
    middle = lambda t: t.live()[len(t.live()) // 2]
    # The bill last in firm-and-account order: a firm of "A" puts it out of place.
    last_in_order = lambda t: max(t.live(), key=lambda r: (t.get(r, "CREDITFIRM"), t.get(r, "ACCOUNT"), r))
    return [
        ("a firm's balance one cent up", "money", lambda: money_plus_cent(firms, 1, "BALANCE")),
        ("a closed record deleted", "lost", lambda: closed.mark_deleted(middle(closed))),
        ("a bill's amount one cent up", "torn", lambda: money_plus_cent(bills, middle(bills), "AMOUNT")),
        ("a bill's firm changed behind its index", "stale", lambda: bills.put(last_in_order(bills), "CREDITFIRM", "A")),
        ("a blank bill appended", "litter", bills.append_blank),
        ("a temporary file left behind", "litter", lambda: open(os.path.join(data, "CARDS.DKT.tmp1"), "w").close()),
        ("the settings file cut short", "settings",
         lambda: os.truncate(os.path.join(data, "BILLSET.DTA"), 20)),
    ]


def selftest(args):
    """The checker must pass a sound run and find each kind of damage done to it."""
    root, data, logs = make_dirs(args)
    tool(args, "duekeep_station", data, logs, "--id", "1", "--ops", str(args.ops), "--seed", str(args.seed))
    ok, summary, text = check(args, data, logs, allow_litter=False)
    print("selftest: sound run: " + summary)
    failures = 0 if ok else 1
    for i in range(len(damage_cases(data))):
        copy = os.path.join(root, "damaged%d" % i)
        shutil.copytree(data, copy)
        # A station opens the copy first, so its indexes are known to fit the copied tables.
        tool(args, "duekeep_station", copy, logs, "--id", "2", "--ops", "0")
        what, figure, damage = damage_cases(copy)[i]
        damage()
        ok, summary, _ = check(args, copy, logs, allow_litter=False)
        found = dict(w.split("=") for w in summary.split()).get(figure, "0")
        caught = not ok and float(found) > 0
        failures += not caught
        print("selftest: %-40s %s=%s %s" % (what, figure, found, "found" if caught else "MISSED"))
    finish(args, root)
    return 0 if failures == 0 else 1


def finish(args, root):
    if args.keep and args.mounts:  # the share goes with the bed
        shutil.copytree(views(args, "data-" + os.path.basename(root))[0], os.path.join(root, "data"))
    if args.keep:
        print("data and logs kept in " + root)
    else:
        shutil.rmtree(root, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("mode", choices=["soak", "crash", "selftest", "net", "powercut"])
    p.add_argument("what", nargs="?", choices=["soak", "crash"], help="net: the run on the share")
    p.add_argument("--build", default="build", help="the build directory (with dist/ and the tools)")
    p.add_argument("--stations", type=int, default=8)
    p.add_argument("--ops", type=int, help="operations a station makes (soak, selftest: 200; powercut: 12)")
    p.add_argument("--cuts", type=int, default=20, help="powercut: cuts before calls of each kind")
    p.add_argument("--kinds", default="pwrite64,fdatasync,fsync,rename,unlink", help="powercut: kinds of call")
    p.add_argument("--jobs", type=int, default=4, help="powercut: LazyFS mounts at work at once")
    p.add_argument("--skip-ok", action="store_true", help="powercut: exit 0 where LazyFS cannot run")
    p.add_argument("--lazyfs-cache", default=powercut.default_cache(), help="powercut: where LazyFS is built")
    p.add_argument("--lazyfs-script", default=powercut.default_script(), help="powercut: LazyFS's build script")
    p.add_argument("--kills", type=int, default=50)
    p.add_argument("--companions", type=int, default=0, help="crash: stations at work all through")
    p.add_argument("--allow-litter", action="store_true",
                   help="crash: litter left after the final clean-up is reported but not a failure")
    p.add_argument("--only", help="soak: every station does this kind of operation (add, pay, ...)")
    p.add_argument("--one-mount", action="store_true", help="net: every station through the first mount")
    p.add_argument("--mounts", nargs=2, metavar=("A", "B"),
                   help="net: two mounts of a share already up (no bed is brought up or taken down)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--keep", help="work in this directory and keep it")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    if args.ops is None:
        args.ops = 12 if args.mode == "powercut" else 200
    args.kinds = args.kinds.split(",")
    given, args.mounts = args.mounts, None
    runs = {"soak": soak, "crash": crash, "selftest": selftest,
            "powercut": lambda a: powercut.campaign(a, sys.modules[__name__])}
    if args.mode == "net":
        if not args.what:
            p.error("net needs soak or crash")
        if given:
            args.mounts = [os.path.abspath(m) for m in given]
            sys.exit(runs[args.what](args))
        sys.exit(on_share(args, runs[args.what]))
    sys.exit(runs[args.mode](args))


def on_share(args, run):
    """The run with its stations split across two mounts of a GlusterFS volume;
    exit status 77 when the bed cannot be brought up here."""
    import glusterbed
    try:
        with glusterbed.GlusterBed() as mounts:
            args.mounts = mounts
            print("net: GlusterFS volume on %s mounted twice: %s and %s" % (glusterbed.ADDRESS, *mounts))
            return run(args)
    except glusterbed.BedError as e:
        print("net: the GlusterFS bed cannot be brought up here: %s" % e)
        return 77


if __name__ == "__main__":
    main()
