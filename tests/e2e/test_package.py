"""The Debian package: built from the sources, installed with apt, run, removed.

tools/build-deb.sh builds the .deb in a scratch folder (and fails on any
lintian error); the test checks what the package holds, installs it on this
machine, starts the installed program from its application menu entry on a
private X desktop, turns start-at-login on in its settings window, and then
removes the package and checks that none of its files is left. Whatever
fails, the package (and any dependency its installation brought) is purged
at the end, so the machine is left as it was found.
"""

import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

from harness.procs import wait_until
from harness.program import BACKGROUND_RGB
from harness.project import SOURCE_DIR, project_version
from harness.screen import near
from harness.settings_page import (ACCENT, autostart_entries, open_misc_tab_and_focus_autostart,
                                   wait_settings_shown)

PACKAGE = "vexa-glowdeck"
INSTALLED_BINARY = Path("/usr/bin/vexa-glowdeck")
DESKTOP_ID = "com.vexa.glowdeck"
MULTIARCH = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True,
                           text=True, check=True).stdout.strip()
WEB_EXTENSION = f"/usr/lib/{MULTIARCH}/vexa-glowdeck/web-extensions/libglowdeck-web-extension.so"
ICON_SIZES = (16, 24, 32, 48, 64, 256)
INPUT_READER = "/usr/libexec/vexa-glowdeck/input-reader"
FILES = {
    "/usr/bin/vexa-glowdeck",
    WEB_EXTENSION,
    "/usr/share/applications/com.vexa.glowdeck.desktop",
    "/usr/share/metainfo/com.vexa.glowdeck.metainfo.xml",
    "/usr/share/doc/vexa-glowdeck/copyright",
    "/usr/share/doc/vexa-glowdeck/changelog.gz",
    "/usr/share/man/man1/vexa-glowdeck.1.gz",
    # The input reader, which the program starts through pkexec, and its polkit action.
    INPUT_READER,
    "/usr/share/polkit-1/actions/com.vexa.Glowdeck.input-reader.policy",
    # The GNOME Shell extension, in the form this release's shell takes.
    "/usr/share/gnome-shell/extensions/glowdeck@vexa.com/extension.js",
    "/usr/share/gnome-shell/extensions/glowdeck@vexa.com/metadata.json",
} | {f"/usr/share/icons/hicolor/{n}x{n}/apps/vexa-glowdeck.png" for n in ICON_SIZES}
FAR = (200, 900)

SUDO = [] if os.geteuid() == 0 else ["sudo", "-n"]


def run(argv, timeout=120, **kw):
    """Runs a command; its output is part of the failure message."""
    result = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, **kw)
    assert result.returncode == 0, (
        f"{shlex.join(argv)} ended with {result.returncode}:\n{result.stdout[-4000:]}\n{result.stderr[-4000:]}")
    return result.stdout


def apt(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run([*SUDO, "apt-get", "-y", "-o", "DPkg::Lock::Timeout=600", *args], timeout=900, env=env)


def package_installed(name):
    status = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Status}", name],
                            capture_output=True, text=True)
    return status.returncode == 0 and status.stdout not in ("", "not-installed")


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    if package_installed(PACKAGE):
        pytest.skip(f"{PACKAGE} is installed on this machine; the test would replace and purge it")
    out = tmp_path_factory.mktemp("dist")
    started = time.monotonic()
    run(["bash", str(SOURCE_DIR / "tools/build-deb.sh"), str(out)], timeout=1800)
    print(f"package built in {time.monotonic() - started:.0f} s")
    debs = list(out.glob("*.deb"))
    assert len(debs) == 1, debs
    return debs[0]


class Installation:
    """The package installed with apt; `purge` removes it with what it brought, settings and all."""

    def __init__(self, deb):
        self.deb = deb
        self.brought = []
        self.paths = []

    def install(self):
        simulated = apt("install", "-s", "--no-install-recommends", str(self.deb))
        # Dependencies the installation adds (none where the build dependencies are).
        self.brought = [line.split()[1] for line in simulated.splitlines()
                        if line.startswith("Inst ") and line.split()[1] != PACKAGE]
        apt("install", "--no-install-recommends", str(self.deb))
        self.paths = run(["dpkg-query", "-L", PACKAGE]).splitlines()

    def remove(self):
        apt("remove", PACKAGE)

    def purge(self):
        left = [name for name in [PACKAGE, *self.brought] if package_installed(name)]
        if left:
            apt("purge", *left)


@pytest.fixture(scope="module")
def installed(deb):
    installation = Installation(deb)
    try:
        installation.install()
        yield installation
    finally:
        installation.purge()


@pytest.fixture(scope="module")
def binary():
    """The installed program (not the build tree's), started by the module's launcher."""
    return INSTALLED_BINARY


@pytest.fixture(scope="module")
def user_home(launcher):
    return launcher.new_home(onboarded=True)


def group_maps(pgid, path):
    """Whether a process of the group has the file mapped (a loaded module)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.getpgid(int(entry)) == pgid and path in Path(f"/proc/{entry}/maps").read_text():
                return True
        except OSError:  # ended meanwhile
            continue
    return False


def files_cmake_looks_for():
    """The files behind what CMakeLists.txt finds on this machine: its pkg-config
    modules, CMake package configurations (not CMake's own modules) and programs."""
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    keywords = {"REQUIRED", "QUIET", "IMPORTED_TARGET", "GLOBAL", "NO_CMAKE_PATH",
                "NO_CMAKE_ENVIRONMENT_PATH"}
    files = []
    for call in re.findall(r"pkg_check_modules\(([^)]*)\)", text):
        for word in call.split()[1:]:
            if word not in keywords:
                module = re.split(r"[<>=]", word)[0]
                pc_dir = run(["pkg-config", "--variable=pcfiledir", module]).strip()
                files.append(f"{pc_dir}/{module}.pc")
    for name in re.findall(r"find_package\((\w+)", text):
        files += glob.glob(f"/usr/share/cmake/{name}/*onfig.cmake")
        files += glob.glob(f"/usr/lib/*/cmake/{name}/*onfig.cmake")
    for name in re.findall(r"find_program\(\w+ ([\w.+-]+)", text):
        files.append(os.path.realpath(shutil.which(name)))
    return files


def test_build_dependencies_hold_everything_cmake_looks_for():
    control = (SOURCE_DIR / "debian/control").read_text()
    field = re.search(r"^Build-Depends:(.*?)^\S", control, re.M | re.S).group(1)
    # Every alternative counts: a tool may be in another package on each release.
    declared = {alternative.split()[0] for item in field.replace("\n", " ").split(",")
                for alternative in item.split("|") if alternative.strip()}
    owners = {}
    for path in files_cmake_looks_for():
        owner = run(["dpkg-query", "-S", path]).split(":")[0]
        owners.setdefault(owner, path)
    missing = {owner: path for owner, path in owners.items() if owner not in declared}
    assert missing == {}, f"add to Build-Depends in debian/control: {missing}"


def test_package_holds_the_program_its_desktop_files_and_docs(deb, tmp_path):
    listing = run(["dpkg-deb", "-c", str(deb)]).splitlines()
    files = {line.split()[-1].removeprefix(".") for line in listing if not line.startswith("d")}
    # Where appstream 1.0 validates, lintian is told of the one warning it
    # gives (the program has no homepage).
    appstream_1 = not re.search(r"version: 0\.", run(["appstreamcli", "--version"]))
    overrides = {"/usr/share/lintian/overrides/vexa-glowdeck"} if appstream_1 else set()
    assert files == FILES | overrides

    # Its temporary files (lintian leaves some) go with the test's own folder.
    run(["lintian", "--fail-on", "error,warning", str(deb)], env=dict(os.environ, TMPDIR=str(tmp_path)))

    fields = {name: run(["dpkg-deb", "-f", str(deb), name]).strip()
              for name in ("Package", "Version", "Depends")}
    version = project_version()
    assert fields["Package"] == PACKAGE
    assert fields["Version"] == version
    # Computed from the binary: shared libraries only, nothing of the build or the tests.
    depends = [item.split()[0] for item in fields["Depends"].split(", ")]
    # Debian 13's 64-bit time libraries carry a "t64" suffix (libgtk-3-0t64).
    released = {name.removesuffix("t64") for name in depends}
    assert "libwebkit2gtk-4.1-0" in released and "libgtk-3-0" in released, depends
    assert all(name.startswith("lib") and not name.endswith("-dev") for name in depends), depends

    root = tmp_path / "root"
    run(["dpkg-deb", "-x", str(deb), str(root)])
    metainfo = root / "usr/share/metainfo/com.vexa.glowdeck.metainfo.xml"
    releases = ElementTree.parse(metainfo).getroot().findall("releases/release")
    assert releases and releases[0].get("version") == version
    run(["desktop-file-validate", str(root / "usr/share/applications/com.vexa.glowdeck.desktop")])
    run(["sh", str(SOURCE_DIR / "packaging/validate-metainfo.sh"), str(metainfo)])
    assert os.access(root / "usr/bin/vexa-glowdeck", os.X_OK)
    # pkexec runs the reader under this action only at the path it names.
    assert os.access(root / INPUT_READER.lstrip("/"), os.X_OK)
    policy = root / "usr/share/polkit-1/actions/com.vexa.Glowdeck.input-reader.policy"
    exec_paths = [a.text for a in ElementTree.parse(policy).getroot().iter("annotate")
                  if a.get("key") == "org.freedesktop.policykit.exec.path"]
    assert exec_paths == [INPUT_READER]

    # The extension is the form this release's GNOME Shell loads: its version
    # is listed, and 45 and later take ES modules only.
    extension = root / "usr/share/gnome-shell/extensions/glowdeck@vexa.com"
    shell_major = re.search(r"GNOME Shell (\d+)", run(["gnome-shell", "--version"])).group(1)
    assert shell_major in json.loads((extension / "metadata.json").read_text())["shell-version"]
    uses_modules = "import " in (extension / "extension.js").read_text()
    assert uses_modules == (int(shell_major) >= 45), f"the wrong form for GNOME {shell_major}"


def test_installed_program_starts_from_its_menu_entry_and_at_login(installed, launcher, xsession,
                                                                   user_home):
    assert str(INSTALLED_BINARY) in installed.paths
    # As the application menu does: the entry looked up by its id, its Exec line run.
    app = launcher.start(home=user_home, via=["gtk-launch", DESKTOP_ID])
    assert app.running(), f"{INSTALLED_BINARY} does not run"  # not another one on the PATH
    app.wait_overlay_drawing(FAR)
    # The web process runs the installed web extension, as the build tree's runs its own.
    assert not [line for line in app.log_lines() if "web extension not found" in line]
    wait_until(lambda: group_maps(app.proc.pid, WEB_EXTENSION), 10,
               f"a web process of the program to load {WEB_EXTENSION}")

    screen, keys = xsession.screen, xsession.input
    window = app.settings()
    keys.tap("F1")  # no dim over the settings page while it is looked at
    screen.wait_pixel(*FAR, BACKGROUND_RGB, tol=4)
    keys.tap("F6")
    wait_settings_shown(xsession, window)
    x, y, w, h = xsession.windows.geometry(window)
    screen.wait_region(x, y, w, h, lambda r: r.count(lambda c: near(c, ACCENT, 30), step=2) > 50,
                       "the settings page's sliders", timeout=20)

    assert autostart_entries(app) == []
    open_misc_tab_and_focus_autostart(xsession, window)
    keys.tap("space")
    entries = wait_until(lambda: autostart_entries(app), 10, "an autostart entry")
    exec_line = next(line for line in entries[0].read_text().splitlines() if line.startswith("Exec="))
    assert shlex.split(exec_line.removeprefix("Exec=")) == [str(INSTALLED_BINARY)]
    run(["desktop-file-validate", str(entries[0])])
    app.stop()


def test_removal_leaves_no_file_of_the_package_but_the_users_own(installed, user_home):
    config = user_home / ".config"
    users_own = [config / "com.vexa.glowdeck/onboarded", *sorted((config / "autostart").glob("*.desktop"))]
    installed.remove()

    # Not even configuration files: a plain removal leaves nothing for a purge.
    assert not package_installed(PACKAGE)
    left = []
    for path in map(Path, installed.paths):
        if path == Path("/"):
            continue
        if path.is_dir() and not path.is_symlink():
            # A folder may stay only while another package still owns it.
            owners = subprocess.run(["dpkg-query", "-S", str(path)], capture_output=True, text=True)
            if owners.returncode != 0:
                left.append(str(path))
        elif path.exists() or path.is_symlink():
            left.append(str(path))
    assert left == []
    assert all(path.exists() for path in users_own), users_own
