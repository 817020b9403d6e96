"""Scripts run inside a Debian guest under qemu, for tests that need real
input devices (uinput, libinput), which this machine does not have.

    run = run_in_guest("python3 in_guest/input_chain.py > out/result.json",
                       files={"in_guest": HARNESS / "in_guest"}, timeout=240)
    assert run.exit_code == 0, run.describe()

The guest is tools/guest/make-image.sh's (this machine's release, cached);
each run boots it once with a fresh snapshot of its disk (tools/guest/boot.sh),
runs the script as root with bash in /share, a folder of the host's holding
`files`, and powers off. The program's build folder is shared read-only at
the path it has here. What the guest leaves in /share/out comes back in
`run.out`; the console log and that folder are kept in the artifacts folder
($GLOWDECK_ARTIFACTS) under the run's name.
"""

import atexit
import os
import shutil
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

from .project import SOURCE_DIR

QEMU = "qemu-system-x86_64"
MAKE_IMAGE = SOURCE_DIR / "tools/guest/make-image.sh"
BOOT = SOURCE_DIR / "tools/guest/boot.sh"
HARNESS = Path(__file__).resolve().parent
# Making the image: a debootstrap and about 600 packages from the archive.
IMAGE_TIMEOUT = 1800


class GuestImageError(AssertionError):
    """The guest's image could not be made (a failure, not a reason to skip)."""


@dataclass
class GuestRun:
    exit_code: int | None  # the script's; None when it never ended (see `problem`)
    stdout: str
    stderr: str
    console_log: Path  # the copy in the artifacts folder
    out: Path  # what the guest left in /share/out
    image_seconds: float  # finding or making the image
    image_made: bool  # made for this run, not found in the cache
    boot_seconds: float  # qemu's start to its end
    guest_times: dict = field(default_factory=dict)  # script_started, script_ended (guest uptime)
    problem: str | None = None

    def timing(self):
        image = f"made in {self.image_seconds:.0f} s" if self.image_made else (
            f"cached ({self.image_seconds:.1f} s to find)")
        text = f"guest image {image}; boot and run {self.boot_seconds:.1f} s"
        if "script_started" in self.guest_times:
            text += (f" (the script started {self.guest_times['script_started']:.1f} s into"
                     f" the guest's boot, ran {self.script_seconds():.1f} s)")
        return text

    def script_seconds(self):
        return self.guest_times["script_ended"] - self.guest_times["script_started"]

    def describe(self):
        """The run's end, its stderr's and console's last lines: for a failure's message."""
        head = self.problem or f"the script exited with {self.exit_code}"
        console = self.console_log.read_text(errors="replace") if self.console_log.exists() else ""
        return (f"{head}\n--- stderr (last lines) ---\n{_tail(self.stderr)}"
                f"\n--- console {self.console_log} (last lines) ---\n{_tail(console)}")


def _tail(text, lines=30):
    return "\n".join(text.splitlines()[-lines:])


def qemu_unavailable_reason():
    """Why qemu cannot run here at all, or None when it can."""
    if shutil.which(QEMU) is None:
        return f"{QEMU} is not installed (Debian package qemu-system-x86)"
    try:
        done = subprocess.run([QEMU, "-version"], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        return f"{QEMU} does not run here: {e}"
    if done.returncode != 0:
        return f"{QEMU} -version failed here ({done.returncode}): {done.stderr.strip()[:300]}"
    return None


_image = None  # (folder, seconds, made) once found in this process


def guest_image():
    """The image's folder, the seconds it took to find or make, and whether it was made."""
    global _image
    if _image is None:
        started = time.monotonic()
        try:
            done = subprocess.run(["bash", str(MAKE_IMAGE)], capture_output=True, text=True,
                                  timeout=IMAGE_TIMEOUT, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired as e:
            raise GuestImageError(f"making the guest image took over {IMAGE_TIMEOUT} s: "
                                  f"{_tail(str(e.stderr or ''))}") from None
        if done.returncode != 0:
            raise GuestImageError(f"tools/guest/make-image.sh failed ({done.returncode}):\n"
                                  f"{_tail(done.stderr)}")
        folder = Path(done.stdout.strip().splitlines()[-1])
        _image = (folder, time.monotonic() - started, "make-image: made in" in done.stderr)
    return _image


def _default_build_dir():
    """The folder of $GLOWDECK_BINARY, when there is one (a test that runs no
    program of ours in the guest needs no build)."""
    binary = os.environ.get("GLOWDECK_BINARY")
    folder = Path(binary).resolve().parent if binary else None
    return folder if folder is not None and folder.is_dir() else None


def _artifacts_dir():
    value = os.environ.get("GLOWDECK_ARTIFACTS")
    return Path(value) if value else SOURCE_DIR / "build" / "e2e-artifacts"


def _place(share, files):
    for name, what in (files or {}).items():
        target = share / name
        if Path(name).is_absolute() or ".." in Path(name).parts:
            raise ValueError(f"a file for the guest must be named inside the share: {name!r}")
        target.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(what, (str, bytes)):
            (target.write_text if isinstance(what, str) else target.write_bytes)(what)
        elif Path(what).is_dir():
            shutil.copytree(what, target, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            shutil.copy(what, target)


def run_in_guest(script, files=None, timeout=300, name="guest", build_dir=None):
    """Boots the guest once and runs `script` (bash, as root, in /share) there.

    `files` maps names inside /share to a host file or folder (copied) or to
    text or bytes (written). `build_dir` (default: the folder of
    $GLOWDECK_BINARY, if it exists) is shared read-only at its own path;
    $GLOWDECK_BUILD names it in the script. qemu is killed after `timeout` seconds. Returns
    a GuestRun; a run that did not end is one with exit_code None, never an
    exception. The image is made first when the cache has none (GuestImageError
    when it cannot be)."""
    if build_dir is not None and not Path(build_dir).is_dir():
        raise ValueError(f"no build folder {build_dir} to share with the guest")
    image, image_seconds, image_made = guest_image()
    workdir = Path(tempfile.mkdtemp(prefix=f"glowdeck-{name}-"))
    atexit.register(shutil.rmtree, workdir, True)
    share = workdir / "share"
    share.mkdir()
    _place(share, files)
    (share / "run.sh").write_text(script)
    console = workdir / "console.log"
    build = build_dir if build_dir is not None else _default_build_dir()
    argv = ["bash", str(BOOT), str(image), str(share), str(console), str(int(timeout))]
    if build is not None:
        argv.append(str(build))
    started = time.monotonic()
    qemu = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)
    try:
        # boot.sh's own timeout kills qemu; this one only guards against boot.sh itself.
        qemu_output, _ = qemu.communicate(timeout=timeout + 30)
    except subprocess.TimeoutExpired:
        os.killpg(qemu.pid, signal.SIGKILL)
        qemu_output, _ = qemu.communicate()
    boot_seconds = time.monotonic() - started
    out = share / "out"
    exit_code = _read_int(out / "exit-code")
    problem = None
    if exit_code is None:
        if qemu.returncode == 124:
            problem = f"the guest did not finish in {timeout:g} s and was killed"
        else:
            problem = (f"the guest stopped before the script ended (boot.sh exited with "
                       f"{qemu.returncode}): {qemu_output.decode(errors='replace').strip()[-500:]}")
    run = GuestRun(exit_code=exit_code, stdout=_read_text(out / "stdout"),
                   stderr=_read_text(out / "stderr"), console_log=console, out=out,
                   image_seconds=image_seconds, image_made=image_made,
                   boot_seconds=boot_seconds, guest_times=_read_times(out / "times"),
                   problem=problem)
    run.console_log = _keep(run, name)
    return run


def _keep(run, name):
    """Copies the console log and the guest's out folder to the artifacts folder."""
    artifacts = _artifacts_dir()
    artifacts.mkdir(parents=True, exist_ok=True)
    kept = artifacts / f"{name}-console.log"
    if run.console_log.exists():
        shutil.copy(run.console_log, kept)
    if run.out.is_dir():
        shutil.rmtree(artifacts / f"{name}-out", ignore_errors=True)
        shutil.copytree(run.out, artifacts / f"{name}-out")
    return kept


def _read_text(path):
    return path.read_text(errors="replace") if path.exists() else ""


def _read_int(path):
    try:
        return int(path.read_text().strip())
    except (OSError, ValueError):
        return None


def _read_times(path):
    times = {}
    for line in _read_text(path).splitlines():
        key, _, value = line.partition("=")
        try:
            times[key] = float(value)
        except ValueError:
            continue
    return times
