"""A GlusterFS volume served inside a private network namespace and mounted
twice through FUSE: two mounts with separate kernel caches, as two machines
would have. Needs root, /dev/fuse and the Debian packages glusterfs-server and
glusterfs-client (installed when missing). All traffic stays on the
namespace's own address; the bed is always taken down again.

    with GlusterBed() as (a, b):
        ...   # a and b are the two mount points of volume dk
"""
import os
import shutil
import subprocess
import tempfile
import time

NETNS = "dkgl"
ADDRESS = "10.213.0.1"  # GlusterFS refuses loopback names
VOLUME = "dk"
PACKAGES = ["glusterfs-server", "glusterfs-client"]
# As coherent as GlusterFS allows: no attribute, entry or negative caching,
# every read and write goes to the server.
MOUNT_OPTIONS = ["--attribute-timeout=0", "--entry-timeout=0", "--negative-timeout=0",
                 "--direct-io-mode=enable"]


class BedError(Exception):
    pass


def why_not():
    """Why the bed cannot be brought up here; None when it can."""
    if os.geteuid() != 0:
        return "not running as root"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    for cmd in ("ip", "nsenter", "apt-get", "dpkg"):
        if not shutil.which(cmd):
            return "no %s command" % cmd
    return None


def run(*cmd, check=True, netns=False, timeout=120):
    if netns:
        cmd = ("nsenter", "--net=/run/netns/" + NETNS) + cmd
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise BedError("%s failed (%d): %s%s" % (" ".join(cmd), r.returncode, r.stdout, r.stderr))
    return r


def ensure_packages():
    missing = [p for p in PACKAGES
               if run("dpkg-query", "-W", "-f=${Status}", p, check=False).stdout != "install ok installed"]
    if not missing:
        return
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    r = subprocess.run(["apt-get", "install", "-y", "-q"] + missing, stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, env=env)
    if r.returncode != 0:
        subprocess.run(["apt-get", "update", "-q"], capture_output=True, env=env)
        r = subprocess.run(["apt-get", "install", "-y", "-q"] + missing, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, env=env)
    if r.returncode != 0:
        raise BedError("cannot install %s: %s" % (" ".join(missing), r.stderr.strip()[-400:]))


def wait_for(what, ok, seconds=30):
    until = time.time() + seconds
    while not ok():
        if time.time() > until:
            raise BedError("timed out waiting for " + what)
        time.sleep(0.2)


class GlusterBed:
    def __init__(self):
        self.root = None
        self.pidfile = None
        self.steps = []  # how to undo what was done, newest last

    def __enter__(self):
        try:
            self.up()
        except BaseException:
            self.down()
            raise
        return self.mounts

    def __exit__(self, *exc):
        self.down()
        return False

    def up(self):
        reason = why_not()
        if reason:
            raise BedError(reason)
        ensure_packages()
        if os.path.exists("/run/netns/" + NETNS):
            raise BedError("network namespace %s exists already (another bed running?)" % NETNS)
        self.root = tempfile.mkdtemp(prefix="duekeep-gluster-")
        self.steps.append(lambda: shutil.rmtree(self.root, ignore_errors=True))
        run("ip", "netns", "add", NETNS)
        self.steps.append(lambda: run("ip", "netns", "del", NETNS, check=False))
        run("ip", "link", "set", "lo", "up", netns=True)
        run("ip", "addr", "add", ADDRESS + "/32", "dev", "lo", netns=True)
        self.pidfile = os.path.join(self.root, "glusterd.pid")
        run("glusterd", "-p", self.pidfile, netns=True)
        self.steps.append(self.stop_glusterd)
        wait_for("glusterd", lambda: run("gluster", "--mode=script", "volume", "list",
                                          check=False, netns=True).returncode == 0)
        self.drop_stale_volume()
        brick = os.path.join(self.root, "brick")
        os.makedirs(brick)
        run("gluster", "--mode=script", "volume", "create", VOLUME, "%s:%s" % (ADDRESS, brick), "force",
            netns=True)
        self.steps.append(lambda: run("gluster", "--mode=script", "volume", "delete", VOLUME,
                                      check=False, netns=True))
        run("gluster", "--mode=script", "volume", "start", VOLUME, netns=True)
        self.steps.append(lambda: run("gluster", "--mode=script", "volume", "stop", VOLUME, "force",
                                      check=False, netns=True))
        self.mounts = []
        for name in ("a", "b"):
            m = os.path.join(self.root, name)
            os.makedirs(m)
            pidfile = os.path.join(self.root, "client-%s.pid" % name)
            run("glusterfs", "--volfile-server=" + ADDRESS, "--volfile-id=" + VOLUME, "--pid-file=" + pidfile,
                *MOUNT_OPTIONS, m, netns=True)
            self.steps.append(lambda m=m, p=pidfile: self.unmount(m, p))
            wait_for("mount " + m, lambda m=m: os.path.ismount(m))
            self.mounts.append(m)

    @staticmethod
    def drop_stale_volume():
        """A bed killed before it was taken down leaves its volume in
        glusterd's own store; with no namespace up, no bed uses it."""
        listed = run("gluster", "--mode=script", "volume", "list", check=False, netns=True).stdout.split()
        if VOLUME in listed:
            run("gluster", "--mode=script", "volume", "stop", VOLUME, "force", check=False, netns=True)
            run("gluster", "--mode=script", "volume", "delete", VOLUME, netns=True)

    @staticmethod
    def unmount(m, pidfile):
        """A mount still in use (a station stuck in a request) is cut off by
        ending its client: its requests then fail and the station ends."""
        if run("umount", m, check=False).returncode != 0:
            GlusterBed.end(pidfile)
            run("umount", "-l", m, check=False)

    def stop_glusterd(self):
        self.end(self.pidfile)

    @staticmethod
    def end(pidfile):
        """Ends the process whose pid the file holds, waiting up to 5 s before SIGKILL."""
        try:
            with open(pidfile) as f:
                pid = int(f.read().strip())
        except (OSError, ValueError):
            return
        try:
            os.kill(pid, 15)
            for _ in range(50):
                os.kill(pid, 0)
                time.sleep(0.1)
            os.kill(pid, 9)
        except ProcessLookupError:
            pass

    def down(self):
        while self.steps:
            step = self.steps.pop()
            try:
                step()
            except Exception as e:  # keep taking the rest down
                print("gluster bed: while taking it down: %s" % e)
