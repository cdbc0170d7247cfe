# SPDX-License-Identifier: ISC
"""One folder seen through several mounts, as boards on a LAN share one: sshfs mounts of it from
a private sshd on 127.0.0.1, or bindfs views of it. Everything here is the test's own: the
server's keys, configuration and port, and each mount, which go again however the test ends."""

import os
import shutil
import socket
import subprocess
import tempfile

from harness import DEADLINE, tool, wait_until

PACKAGES = {"sshd": "openssh-server", "ssh-keygen": "openssh-client", "sshfs": "sshfs",
            "bindfs": "bindfs", "fusermount3": "fuse3"}


def missing():
    """Why the mounts cannot be made here, or None."""
    if os.geteuid() != 0:
        return "needs root (the server's login, and mounts)"
    if not os.path.exists("/dev/fuse"):
        return "needs FUSE (/dev/fuse)"
    for program in ("sshd", "ssh-keygen", "sshfs", "bindfs"):
        if shutil.which(program) is None and not os.path.exists(f"/usr/sbin/{program}"):
            return f"needs {program} (Debian package {PACKAGES[program]})"
    return None


def _says(log, words):
    with open(log) as f:
        text = f.read()
    return text if words in text else ""


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class SshServer:
    """An sshd of the test's own, for root by key alone, on a free port of 127.0.0.1."""

    def __init__(self, test):
        self.home = tempfile.mkdtemp(prefix="korvanel-sshd-")
        test.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.key = os.path.join(self.home, "user_key")
        host_key = os.path.join(self.home, "host_key")
        for key in (self.key, host_key):
            subprocess.run([tool("ssh-keygen"), "-q", "-t", "ed25519", "-N", "", "-f", key],
                           check=True, stdin=subprocess.DEVNULL)
        shutil.copy(self.key + ".pub", os.path.join(self.home, "authorized_keys"))
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # its privilege separation's
        sshd = shutil.which("sshd") or "/usr/sbin/sshd"
        for _ in range(5):  # a port taken between the probe and the bind: another
            self.port = _free_port()
            config = os.path.join(self.home, "sshd_config")
            with open(config, "w") as f:
                f.write(f"ListenAddress 127.0.0.1\nPort {self.port}\nHostKey {host_key}\n"
                        f"AuthorizedKeysFile {self.home}/authorized_keys\n"
                        f"PidFile {self.home}/sshd.pid\nPermitRootLogin prohibit-password\n"
                        "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                        "UsePAM no\nStrictModes no\nMaxStartups 100\nMaxSessions 100\n"
                        "Subsystem sftp internal-sftp\n")
            log = os.path.join(self.home, "sshd.log")
            with open(log, "w") as said:
                self.process = subprocess.Popen([sshd, "-D", "-e", "-f", config],
                                                stdin=subprocess.DEVNULL,
                                                stdout=subprocess.DEVNULL, stderr=said)
            # sshd says so once it listens, or ends.
            wait_until(lambda: self.process.poll() is not None or _says(log, "Server listening"),
                       "the test's sshd listening, or ended")
            if self.process.poll() is None:
                test.addCleanup(self._stop)
                return
        raise AssertionError(f"the test's sshd would not listen on 127.0.0.1: {_says(log, '')}")

    def _stop(self):
        self.process.terminate()
        self.process.wait(timeout=DEADLINE)

    def mount(self, test, folder, options=()):
        """FOLDER through a new sshfs mount, unmounted when the test ends; returns the mount."""
        point = tempfile.mkdtemp(prefix="korvanel-sshfs-")
        test.addCleanup(os.rmdir, point)
        subprocess.run(
            [tool("sshfs"), "-F", "/dev/null", "-o",
             ",".join([f"IdentityFile={self.key}", "StrictHostKeyChecking=no",
                       "UserKnownHostsFile=/dev/null", "BatchMode=yes", f"port={self.port}",
                       *options]),
             f"root@127.0.0.1:{folder}", point],
            check=True, stdin=subprocess.DEVNULL, timeout=DEADLINE)
        test.addCleanup(unmount, point)
        return point


def bindfs_view(test, folder):
    """FOLDER through a new bindfs mount, unmounted when the test ends; returns the mount."""
    point = tempfile.mkdtemp(prefix="korvanel-bindfs-")
    test.addCleanup(os.rmdir, point)
    subprocess.run([tool("bindfs"), folder, point], check=True, timeout=DEADLINE)
    test.addCleanup(unmount, point)
    return point


def unmount(point):
    subprocess.run([tool("umount"), point], check=True, timeout=DEADLINE)


def shared_folder(test):
    """A fresh folder for the mounts to share, removed when the test ends."""
    folder = tempfile.mkdtemp(prefix="korvanel-shared-")
    os.chmod(folder, 0o755)
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    return folder
