"""The Debian package lists: the set-up installs the program's list only, so
the tests' list must not creep into it, and the program's list must keep up
with debian/control's build dependencies."""

import re
from pathlib import Path

import pytest

SOURCE_DIR = Path(__file__).resolve().parents[2]


# The Debian releases the lists are written for, by codename.
RELEASES = ("bookworm", "trixie")


def list_lines(name):
    """(package, releases or None for every release) for each line of .ci/packages-<name>.txt."""
    text = (SOURCE_DIR / f".ci/packages-{name}.txt").read_text()
    lines = []
    for line in text.splitlines():
        words = line.split("#")[0].split()
        if not words:
            continue
        assert len(words) <= 2, f".ci/packages-{name}.txt: {line!r} is not 'package [releases]'"
        releases = None
        if len(words) == 2:
            match = re.fullmatch(r"\[([a-z]+(?:,[a-z]+)*)\]", words[1])
            assert match, f".ci/packages-{name}.txt: {line!r}: releases are written [a,b]"
            releases = match.group(1).split(",")
            unknown = sorted(set(releases) - set(RELEASES))
            assert unknown == [], f".ci/packages-{name}.txt: {line!r} names unknown releases"
        lines.append((words[0], releases))
    return lines


def package_list(name, release):
    """The packages of .ci/packages-<name>.txt for one release, in order, as
    tools/install-deps.sh reads them there."""
    return [package for package, releases in list_lines(name)
            if releases is None or release in releases]


def build_depends():
    """debian/control's build dependencies, each as the set of its alternatives."""
    control = (SOURCE_DIR / "debian/control").read_text()
    field = re.search(r"^Build-Depends:(.*?)^\S", control, re.M | re.S).group(1)
    dependencies = [frozenset(alternative.split()[0] for alternative in item.split("|"))
                    for item in field.replace("\n", " ").split(",") if item.strip()]
    # debhelper's compatibility level: the package build's, which the tests install.
    return [names for names in dependencies if names != {"debhelper-compat"}]


@pytest.mark.parametrize("release", RELEASES)
def test_each_package_is_listed_once_and_the_setup_gets_none_of_the_tests(release):
    program, tests = package_list("program", release), package_list("tests", release)
    for name, packages in (("program", program), ("tests", tests)):
        repeated = sorted({p for p in packages if packages.count(p) > 1})
        assert repeated == [], f".ci/packages-{name}.txt lists these twice for {release}: {repeated}"
    assert sorted(set(program) & set(tests)) == [], "in both lists; keep them in one"


@pytest.mark.parametrize("release", RELEASES)
def test_program_list_and_build_dependencies_do_not_drift(release):
    program = set(package_list("program", release))
    declared = build_depends()
    missing = sorted(" | ".join(sorted(names)) for names in declared if not names & program)
    assert missing == [], (
        f"build dependencies in debian/control missing from .ci/packages-program.txt: {missing}")
    development = {p for p in program if p.endswith("-dev")}
    assert sorted(development - set().union(*declared)) == [], (
        "-dev packages of .ci/packages-program.txt missing from Build-Depends in debian/control")
