"""The Debian package lists: the set-up installs the program's list only, so
the tests' list must not creep into it, and the program's list must keep up
with debian/control's build dependencies."""

import re
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]


def package_list(name):
    """The packages of .ci/packages-<name>.txt, in order, as tools/install-deps.sh reads them."""
    text = (SOURCE_DIR / f".ci/packages-{name}.txt").read_text()
    return [line.split("#")[0].strip() for line in text.splitlines() if line.split("#")[0].strip()]


def build_depends():
    control = (SOURCE_DIR / "debian/control").read_text()
    field = re.search(r"^Build-Depends:(.*?)^\S", control, re.M | re.S).group(1)
    names = {item.split()[0] for item in field.replace("\n", " ").split(",") if item.strip()}
    # debhelper's compatibility level: the package build's, which the tests install.
    return names - {"debhelper-compat"}


def test_each_package_is_listed_once_and_the_setup_gets_none_of_the_tests():
    program, tests = package_list("program"), package_list("tests")
    for name, packages in (("program", program), ("tests", tests)):
        repeated = sorted({p for p in packages if packages.count(p) > 1})
        assert repeated == [], f".ci/packages-{name}.txt lists these twice: {repeated}"
    assert sorted(set(program) & set(tests)) == [], "in both lists; keep them in one"


def test_program_list_and_build_dependencies_do_not_drift():
    program = set(package_list("program"))
    declared = build_depends()
    assert sorted(declared - program) == [], (
        "build dependencies in debian/control missing from .ci/packages-program.txt")
    development = {p for p in program if p.endswith("-dev")}
    assert sorted(development - declared) == [], (
        "-dev packages of .ci/packages-program.txt missing from Build-Depends in debian/control")
