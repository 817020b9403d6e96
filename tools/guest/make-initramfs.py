#!/usr/bin/env python3
"""Writes the guest's initramfs: a static busybox, an init script and the few
kernel modules that reach the disk (virtio_pci, virtio_blk, ext4 and what they
depend on), taken from the image folder's own kernel. Everything else loads
from the disk once it is mounted.

usage: make-initramfs.py --root IMAGE_FOLDER --kernel-version V --init INIT --out FILE
"""

import argparse
import gzip
import io
import lzma
import stat
import subprocess
import sys
from pathlib import Path

# The disk's drivers, in the order they must load (each after what it depends on,
# which modules.dep adds). crc32c_generic is ext4's checksum (a soft dependency
# modules.dep leaves out); the generic one needs no SSE 4.2 from the emulated CPU.
MODULES = ("virtio_pci", "virtio_blk", "crc32c_generic", "ext4")
# Applets the init script calls.
APPLETS = ("sh", "mount", "umount", "insmod", "switch_root", "sleep", "cat", "echo",
           "poweroff", "mkdir")


class InitramfsError(Exception):
    pass


def module_table(modules_dir):
    """{name: (relative path, [relative paths of its dependencies])} from modules.dep."""
    table = {}
    for line in (modules_dir / "modules.dep").read_text().splitlines():
        path, _, deps = line.partition(":")
        name = Path(path).name.split(".ko")[0].replace("-", "_")
        table[name] = (path, deps.split())
    return table


def builtin_modules(modules_dir):
    builtin = modules_dir / "modules.builtin"
    if not builtin.exists():
        return set()
    return {Path(line).name.split(".ko")[0].replace("-", "_")
            for line in builtin.read_text().split()}


def load_order(names, table, builtin):
    """Module paths to load, each after its dependencies, each once."""
    order = []
    for name in names:
        if name in builtin:
            continue
        if name not in table:
            raise InitramfsError(f"no kernel module {name} in modules.dep (nor built in)")
        path, deps = table[name]
        # modules.dep lists every dependency, nearest first: load from the far end.
        for dep in [*reversed(deps), path]:
            if dep not in order:
                order.append(dep)
    return order


def module_bytes(path):
    """The module, uncompressed: busybox's insmod takes plain .ko files."""
    data = path.read_bytes()
    if path.name.endswith(".ko.xz"):
        return lzma.decompress(data)
    if path.name.endswith(".ko.zst"):
        return subprocess.run(["zstd", "-dc", str(path)], check=True, capture_output=True).stdout
    if path.name.endswith(".ko.gz"):
        return gzip.decompress(data)
    if path.name.endswith(".ko"):
        return data
    raise InitramfsError(f"{path}: a kernel module compressed in a way not known here")


class Cpio:
    """A "newc" cpio archive, the format the kernel unpacks an initramfs from."""

    def __init__(self):
        self.out = io.BytesIO()
        self.inode = 1

    def _entry(self, name, mode, data=b"", rdev=(0, 0)):
        name_bytes = name.encode() + b"\0"
        fields = (self.inode, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1],
                  len(name_bytes), 0)
        self.inode += 1
        self.out.write(b"070701" + b"".join(b"%08X" % f for f in fields) + name_bytes)
        self._pad()
        self.out.write(data)
        self._pad()

    def _pad(self):
        self.out.write(b"\0" * (-self.out.tell() % 4))

    def directory(self, name):
        self._entry(name, stat.S_IFDIR | 0o755)

    def file(self, name, data, mode=0o644):
        self._entry(name, stat.S_IFREG | mode, data)

    def symlink(self, name, target):
        self._entry(name, stat.S_IFLNK | 0o777, target.encode())

    def char_device(self, name, major, minor):
        self._entry(name, stat.S_IFCHR | 0o600, rdev=(major, minor))

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return self.out.getvalue()


def make(root, kernel_version, init, out):
    modules_dir = root / "lib/modules" / kernel_version
    busybox = root / "bin/busybox"
    if not busybox.exists():
        raise InitramfsError(f"{busybox} is missing (Debian package busybox-static)")
    order = load_order(MODULES, module_table(modules_dir), builtin_modules(modules_dir))
    archive = Cpio()
    for directory in ("bin", "dev", "proc", "sys", "root", "modules"):
        archive.directory(directory)
    # The kernel opens the console before init mounts /dev.
    archive.char_device("dev/console", 5, 1)
    archive.file("bin/busybox", busybox.read_bytes(), 0o755)
    for applet in APPLETS:
        archive.symlink(f"bin/{applet}", "busybox")
    archive.file("init", init.read_bytes(), 0o755)
    names = []
    for relative in order:
        name = Path(relative).name.split(".ko")[0] + ".ko"
        archive.file(f"modules/{name}", module_bytes(modules_dir / relative))
        names.append(name)
    archive.file("modules/order", ("\n".join(names) + "\n").encode())
    out.write_bytes(gzip.compress(archive.finish(), compresslevel=6))
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=Path, required=True)
    parser.add_argument("--kernel-version", required=True)
    parser.add_argument("--init", type=Path, required=True)
    parser.add_argument("--out", type=Path, required=True)
    args = parser.parse_args()
    try:
        names = make(args.root, args.kernel_version, args.init, args.out)
    except (InitramfsError, OSError, subprocess.CalledProcessError, lzma.LZMAError) as e:
        print(f"make-initramfs: {e}", file=sys.stderr)
        return 1
    print(f"make-initramfs: {args.out}: {' '.join(names)}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
