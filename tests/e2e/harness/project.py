"""Facts the tests read from the project's own sources."""

import re
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[3]


def project_version():
    """The program's version, written once as the CMake project version."""
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    return re.search(r"^project\(\w+ VERSION ([0-9.]+)", text, re.M).group(1)
