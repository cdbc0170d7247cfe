# SPDX-License-Identifier: ISC
"""A guest of Debian's own kernel under QEMU: the kernel from its package (downloaded, unpacked,
never installed), an initramfs made here from busybox, the modules the file systems need and the
program under test, and one job script per boot."""
import gzip
import os
import re
import shutil
import subprocess
import tempfile

# The modules, loaded in this order after what each depends on; a missing one is skipped.
MODULES = ["virtio_pci", "virtio_blk", "virtio_scsi", "sd_mod", "crc32c_generic", "crc32c-intel",
           "xxhash_generic", "blake2b_generic", "nls_cp437", "nls_ascii",
           "ext4", "xfs", "btrfs", "vfat"]

INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo /bin/true >/proc/sys/kernel/modprobe
for m in $(cat /modules.order); do insmod /modules/$m.ko 2>/dev/null; done
export PATH=/bin
sh /job.sh >/dev/ttyS1 2>&1
poweroff -f
"""


def kernel_package():
    """The image package that Debian's linux-image-amd64 stands for now."""
    out = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True,
                         text=True, check=True).stdout
    return re.search(r"Depends: (linux-image-\S+)", out).group(1)


def fetch_kernel(cache):
    """The unpacked package in `cache`, downloaded once."""
    package = kernel_package()
    root = os.path.join(cache, package)
    if not os.path.isdir(root):
        work = tempfile.mkdtemp(dir=cache)
        subprocess.run(["apt-get", "download", package], cwd=work, check=True,
                       capture_output=True)
        deb = next(name for name in os.listdir(work) if name.endswith(".deb"))
        subprocess.run(["dpkg-deb", "-x", deb, "root"], cwd=work, check=True)
        os.rename(os.path.join(work, "root"), root)
        shutil.rmtree(work)
    return root


def module_depends(path):
    with open(path, "rb") as f:
        found = re.search(rb"\0depends=([^\0]*)\0", f.read())
    return [name.decode() for name in found.group(1).split(b",") if name] if found else []


def load_order(root):
    """MODULES with everything they depend on first, as paths by name."""
    paths = {}
    for base, _, files in os.walk(os.path.join(root, "lib", "modules")):
        for name in files:
            if name.endswith(".ko"):
                paths[name[:-3].replace("-", "_")] = os.path.join(base, name)
    order = []

    def visit(name):
        name = name.replace("-", "_")
        if name in order or name not in paths:
            return
        for dependency in module_depends(paths[name]):
            visit(dependency)
        order.append(name)

    for name in MODULES:
        visit(name)
    return [(name, paths[name]) for name in order]


def shared_libraries(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    return re.findall(r"(/\S+) \(0x", out)


def cpio(directory, target):
    """A newc archive of `directory`, gzipped (the kernel unpacks concatenated ones in turn)."""
    names = subprocess.run(["find", "."], cwd=directory, capture_output=True, check=True).stdout
    archive = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=directory, input=names,
                             capture_output=True, check=True).stdout
    with gzip.open(target, "wb", compresslevel=1) as f:
        f.write(archive)


class Guest:
    def __init__(self, cache, work, programs):
        """`programs`: host files copied into the guest's / with the libraries they load."""
        root = fetch_kernel(cache)
        self.kernel = next(os.path.join(root, "boot", name)
                           for name in os.listdir(os.path.join(root, "boot"))
                           if name.startswith("vmlinuz-"))
        tree = tempfile.mkdtemp(dir=work)
        for folder in ("bin", "proc", "sys", "dev", "mnt", "modules", "tmp"):
            os.makedirs(os.path.join(tree, folder))
        shutil.copy(shutil.which("busybox"), os.path.join(tree, "bin", "busybox"))
        modules = load_order(root)
        for name, path in modules:
            shutil.copy(path, os.path.join(tree, "modules", name + ".ko"))
        with open(os.path.join(tree, "modules.order"), "w") as f:
            f.write("\n".join(name for name, _ in modules) + "\n")
        for program in programs:
            shutil.copy(program, os.path.join(tree, os.path.basename(program)))
            for library in shared_libraries(program):
                target = os.path.join(tree, library.lstrip("/"))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy(library, target)
        with open(os.path.join(tree, "init"), "w") as f:
            f.write(INIT)
        os.chmod(os.path.join(tree, "init"), 0o755)
        self.initramfs = os.path.join(work, "base.cpio.gz")
        cpio(tree, self.initramfs)
        shutil.rmtree(tree)
        self.work = work

    def boot(self, job, qemu_args, timeout):
        """Runs the shell script `job` in the guest with extra QEMU arguments; its output."""
        with tempfile.TemporaryDirectory(dir=self.work) as scratch:
            os.makedirs(os.path.join(scratch, "job"))
            with open(os.path.join(scratch, "job", "job.sh"), "w") as f:
                f.write(job)
            cpio(os.path.join(scratch, "job"), os.path.join(scratch, "job.cpio.gz"))
            initrd = os.path.join(scratch, "initrd")
            with open(initrd, "wb") as out:
                for part in (self.initramfs, os.path.join(scratch, "job.cpio.gz")):
                    with open(part, "rb") as f:
                        shutil.copyfileobj(f, out)
            output = os.path.join(scratch, "output")
            # TCG: a stock kernel does not come up under this machine's KVM.
            subprocess.run(
                ["qemu-system-x86_64", "-machine", "q35,accel=tcg", "-cpu", "max", "-m", "256",
                 "-smp", "1", "-nodefaults", "-no-reboot", "-display", "none",
                 "-kernel", self.kernel, "-initrd", initrd,
                 "-append", "console=ttyS0 quiet loglevel=1 panic=-1 rdinit=/init",
                 "-serial", "null", "-serial", "file:" + output, *qemu_args],
                check=True, timeout=timeout, stdin=subprocess.DEVNULL, capture_output=True)
            with open(output, "rb") as f:
                return f.read()
