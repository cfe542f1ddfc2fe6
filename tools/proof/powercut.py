"""The power-cut campaign (proof.py powercut): a station works on a LazyFS
mount and is stopped just before the N-th call of one kind (pwrite64,
fdatasync, fsync, rename, unlink; counted by libduekeep_cutshim.so, preloaded).
What a power cut would leave is then made twice:

  synced  only what was synced (LazyFS drops its unsynced data: clear-cache);
  mixed   each 4 KiB page that was written but not synced kept or dropped at
          random, and the file's length the one or the other (LazyFS has no
          such fault, so the page cache as the station left it and the synced
          files are read and mixed here).

Each survivor is copied to the local disk, opened by the next station (which
finishes or drops what was in flight and mends counts), judged by
duekeep_check and python3-dbf, cleaned up, and judged again (no litter may
be left). LazyFS passes creates, renames and removals straight to the disk
below it, so a lost directory entry is not among the survivors.

LazyFS is built once (from the source snapshot and build script in
../shared/third_party, or --lazyfs-script) into a cache directory
($XDG_CACHE_HOME/duekeep-lazyfs by default); it needs /dev/fuse and root.
"""
import concurrent.futures
import os
import random
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

KINDS = ["pwrite64", "fdatasync", "fsync", "rename", "unlink"]
PAGE = 4096
# The scripts a cut station follows: mixed operations (payments, additions,
# key changes, deletions, settings saves, late-payment scans) under a few
# seeds, and the clean-up.
SCRIPTS = [("mixed", 11), ("mixed", 12), ("mixed", 13), ("mixed", 14), ("cleanup", 15)]


def default_cache():
    return os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "duekeep-lazyfs")


def default_script():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.normpath(os.path.join(here, "..", "..", "..", "shared", "third_party", "build-lazyfs.sh"))


def unavailable():
    """Why LazyFS cannot run here, or None."""
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    if os.geteuid() != 0:
        return "not root"
    return None


def lazyfs_binary(args):
    """The LazyFS program, built into the cache when missing."""
    binary = os.path.join(args.lazyfs_cache, "lazyfs", "lazyfs", "build", "lazyfs")
    if os.path.exists(binary):
        return binary
    if not os.path.exists(args.lazyfs_script):
        raise RuntimeError("LazyFS is not built and its build script %s is missing" % args.lazyfs_script)
    print("powercut: building LazyFS into %s" % args.lazyfs_cache, flush=True)
    r = subprocess.run(["sh", args.lazyfs_script, args.lazyfs_cache], capture_output=True, text=True)
    if r.returncode != 0 or not os.path.exists(binary):
        raise RuntimeError("LazyFS build failed:\n" + r.stdout[-2000:] + r.stderr[-2000:])
    return binary


class Mount:
    """One LazyFS mount with its fault FIFOs, in a directory of its own."""

    def __init__(self, binary, work):
        self.work = work
        self.root, self.mnt = os.path.join(work, "root"), os.path.join(work, "mnt")
        os.makedirs(self.root)
        os.makedirs(self.mnt)
        self.fifo, self.done = os.path.join(work, "faults.fifo"), os.path.join(work, "done.fifo")
        config = os.path.join(work, "lazyfs.toml")
        with open(config, "w") as f:
            f.write('[faults]\nfifo_path="%s"\nfifo_path_completed="%s"\n'
                    '[cache]\napply_eviction=false\n[cache.simple]\ncustom_size="64mb"\nblocks_per_page=1\n'
                    '[filesystem]\nlog_all_operations=false\nlogfile=""\n' % (self.fifo, self.done))
        self.log = open(os.path.join(work, "lazyfs.log"), "w")
        self.proc = subprocess.Popen([binary, self.mnt, "--config-path", config, "-o", "allow_other",
                                      "-o", "modules=subdir", "-o", "subdir=" + self.root, "-f"],
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 30
        while not os.path.ismount(self.mnt):
            if self.proc.poll() is not None or time.time() > deadline:
                raise RuntimeError("LazyFS did not mount (see %s)" % self.log.name)
            time.sleep(0.05)

    def clear_cache(self):
        """Drops every unsynced write, and waits until LazyFS says it has."""
        # Open for reading first: LazyFS's answer finds no reader otherwise.
        done = os.open(self.done, os.O_RDONLY | os.O_NONBLOCK)
        try:
            with open(self.fifo, "w") as f:
                f.write("lazyfs::clear-cache\n")
            answer, deadline = b"", time.time() + 30
            while b"clear-cache" not in answer:
                if time.time() > deadline:
                    raise RuntimeError("LazyFS did not clear its cache")
                ready, _, _ = select.select([done], [], [], 0.5)
                if ready:
                    answer += os.read(done, 256)
        finally:
            os.close(done)

    def close(self):
        subprocess.run(["fusermount3", "-u", self.mnt], capture_output=True)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
        self.log.close()


def copy_synced(src, dst):
    """Copies a directory and syncs every file and the directory (the starting data lasts)."""
    os.makedirs(dst)
    for name in os.listdir(src):
        with open(os.path.join(src, name), "rb") as f, open(os.path.join(dst, name), "wb") as g:
            g.write(f.read())
            g.flush()
            os.fsync(g.fileno())
    fd = os.open(dst, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)


def read_dir(path):
    """The files of a directory. FUSE shows a removed file still open as
    .fuse_hidden...: it is gone as far as a power cut goes."""
    out = {}
    for name in os.listdir(path):
        if name.startswith(".fuse_hidden"):
            continue
        try:
            with open(os.path.join(path, name), "rb") as f:
                out[name] = f.read()
        except FileNotFoundError:
            pass
    return out


def mixed_pages(kept, synced, rng):
    """Each page written since the last sync kept or dropped at random, and
    the length as written or as synced."""
    out = {}
    for name in set(kept) | set(synced):
        k, s = kept.get(name), synced.get(name)
        if k is None or s is None or k == s:
            out[name] = k if k is not None else s
            continue
        size = rng.choice([len(k), len(s)])
        b = bytearray()
        for at in range(0, max(len(k), len(s)), PAGE):
            src = k if k[at:at + PAGE] == s[at:at + PAGE] else rng.choice([k, s])
            b += src[at:at + PAGE].ljust(PAGE, b"\0")
        out[name] = bytes(b[:size])
    return out


def write_dir(path, files):
    os.makedirs(path)
    for name, data in files.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)


def station(args, data, logs, *argv, env=None):
    cmd = [os.path.join(args.build, "duekeep_station"), data, logs] + list(argv)
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, env=env, timeout=120)


def script_argv(script, ops):
    kind, seed = script
    if kind == "cleanup":
        return ["--id", "1", "--ops", "1", "--only", "cleanup", "--seed", str(seed)]
    return ["--id", "1", "--ops", str(ops), "--seed", str(seed)]


def count_calls(args, proof, baseline, logs_base, script):
    """How many calls of each kind one run of the script makes."""
    with tempfile.TemporaryDirectory(prefix="duekeep-count-") as tmp:
        data, logs, counts = os.path.join(tmp, "data"), os.path.join(tmp, "logs"), os.path.join(tmp, "counts")
        shutil.copytree(baseline, data)
        shutil.copytree(logs_base, logs)
        env = dict(os.environ, LD_PRELOAD=args.shim, DK_CUT="fsync:0", DK_CUT_COUNTS=counts)
        r = station(args, data, logs, *script_argv(script, args.ops), env=env)
        if r.returncode != 0:
            raise RuntimeError("the script's station failed:\n" + r.stderr)
        with open(counts) as f:
            return {k: int(v) for k, v in (line.strip().split("=") for line in f)}


def judge(args, proof, survivor, logs_base, work, name):
    """The next station opens the survivor; it is judged, cleaned up and judged again."""
    data, logs = os.path.join(work, name), os.path.join(work, name + "-logs")
    write_dir(data, survivor)
    shutil.copytree(logs_base, logs)
    raw_faults = proof.read_with_dbf(data)  # before any station: for the record only
    r = station(args, data, logs, "--id", "2", "--ops", "0")
    if r.returncode != 0:
        return False, "opening failed: " + r.stderr.strip(), len(raw_faults)
    ok, summary, text = proof.check(args, data, logs)
    proof.age_stray_files(data)
    r = station(args, data, logs, "--id", "3", "--ops", "1", "--only", "cleanup")
    ok2, summary2, text2 = proof.check(args, data, logs, allow_litter=False)
    ok2 = ok2 and r.returncode == 0
    verdict = "opened: %s | cleaned: %s" % (summary, summary2)
    if not (ok and ok2):
        verdict += "\n" + text + text2
    return ok and ok2, verdict, len(raw_faults)


def one_cut(args, proof, mount, baseline, logs_base, kind, n, script, seed, work):
    """Runs one cut; returns [(survivor, ok, verdict, raw python3-dbf faults)]."""
    os.makedirs(work)
    logs = os.path.join(work, "logs")
    shutil.copytree(logs_base, logs)
    # A directory of its own on the mount: a file removed while still open
    # may linger in the last one as .fuse_hidden...
    name = os.path.basename(work)
    data = os.path.join(mount.mnt, name)
    copy_synced(baseline, data)
    env = dict(os.environ, LD_PRELOAD=args.shim, DK_CUT="%s:%d" % (kind, n))
    station(args, data, logs, *script_argv(script, args.ops), env=env)
    kept = read_dir(data)
    mount.clear_cache()
    synced = read_dir(os.path.join(mount.root, name))
    shutil.rmtree(data, ignore_errors=True)
    rng = random.Random(seed)
    out = []
    for name, files in (("synced", synced), ("mixed", mixed_pages(kept, synced, rng))):
        ok, verdict, raw = judge(args, proof, files, logs, work, name)
        out.append((name, ok, verdict, raw))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return out


def plan(args, counts, rng):
    """(kind, n, script) for every cut: --cuts of each kind, spread over the
    calls the scripts make."""
    cuts = []
    for kind in args.kinds:
        usable = [s for s in SCRIPTS if counts[s].get(kind, 0) > 0]
        for i in range(args.cuts):
            if not usable:
                break
            script = usable[i % len(usable)]
            cuts.append((kind, rng.randint(1, counts[script][kind]), script))
    return cuts


def campaign(args, proof):
    def cannot(why):
        print("powercut: LazyFS cannot run here (%s): campaign not run" % why)
        return 0 if args.skip_ok else 1

    why = unavailable()
    if why:
        return cannot(why)
    try:
        binary = lazyfs_binary(args)
    except RuntimeError as e:
        return cannot(str(e))
    args.shim = os.path.join(args.build, "libduekeep_cutshim.so")
    root, baseline, logs_base = proof.make_dirs(args)
    rng = random.Random(args.seed)
    counts = {s: count_calls(args, proof, baseline, logs_base, s) for s in SCRIPTS}
    for s in SCRIPTS:
        print("powercut: script %s seed %d makes %s" % (s[0], s[1], counts[s]))
    cuts = plan(args, counts, rng)
    mounts = []
    try:
        for j in range(args.jobs):
            mounts.append(Mount(binary, os.path.join(root, "lazyfs%d" % j)))
    except RuntimeError as e:
        for m in mounts:
            m.close()
        proof.finish(args, root)
        return cannot(str(e))
    free = list(mounts)
    lock = threading.Lock()
    results = {k: {"cuts": 0, "survivors": 0, "bad": 0, "raw": 0} for k in args.kinds}
    start = time.time()

    def run(i, cut):
        kind, n, script = cut
        with lock:
            mount = free.pop()
        try:
            return cut, one_cut(args, proof, mount, baseline, logs_base, kind, n, script, args.seed * 100003 + i,
                                os.path.join(root, "cut%d" % i))
        finally:
            with lock:
                free.append(mount)

    try:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for cut, survivors in pool.map(lambda p: run(*p), enumerate(cuts)):
                kind, n, script = cut
                r = results[kind]
                r["cuts"] += 1
                for name, ok, verdict, raw in survivors:
                    r["survivors"] += 1
                    r["raw"] += raw > 0
                    if not ok:
                        r["bad"] += 1
                        print("powercut: before %s #%d (%s seed %d), %s survivor:\n  %s" %
                              (kind, n, script[0], script[1], name, verdict), flush=True)
    finally:
        for m in mounts:
            m.close()
    print("powercut: %d cuts in %.0f s" % (len(cuts), time.time() - start))
    for kind in args.kinds:
        r = results[kind]
        print("powercut: before %-9s %4d cuts, %4d survivors, %d with a fault; "
              "%d unreadable by python3-dbf before the next station opened them" %
              (kind, r["cuts"], r["survivors"], r["bad"], r["raw"]))
    proof.finish(args, root)
    return 0 if all(results[k]["bad"] == 0 for k in args.kinds) else 1
