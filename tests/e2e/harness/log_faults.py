"""Faults of ours in the logs of what a test started, which a test that only
looks at pixels would pass through: a JavaScript error whose trace names the
program's GNOME Shell extension, a KWin script error naming the program's
script, a D-Bus call of the program's that timed out."""

import re
from pathlib import Path

# The program's D-Bus calls end this way when nobody answers them.
PROGRAM_FAULT = re.compile(r"Timeout was reached")


# A JavaScript fault in GNOME Shell's log: "JS ERROR" (GNOME 43), or a
# critical or warning record of the shell or gjs, as logError() and JS
# WARNINGs are written from GNOME 45 on.
_JS_FAULT = re.compile(r"JS ERROR|(?:GNOME Shell|Gjs)-(?:CRITICAL|WARNING) \*\*")


def js_errors_naming(text, marker):
    """Each JavaScript fault of a gjs log whose message or trace names
    `marker`, with its trace (the lines after it, up to the next log record)."""
    faults = []
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if not _JS_FAULT.search(line):
            continue
        block = [line]
        for follower in lines[i + 1:]:
            if not follower.strip() or _JS_FAULT.search(follower) or follower.startswith("("):
                break
            block.append(follower)
        if any(marker in entry for entry in block):
            faults.append("\n".join(block))
    return faults


def kwin_script_errors_naming(text, marker):
    """KWin's lines about a script error that name `marker`."""
    return [line for line in text.splitlines()
            if marker in line and re.search(r"error|exception|not a function|undefined", line,
                                            re.IGNORECASE)]


class LogReader:
    """Reads what a log file gained since the previous read."""

    def __init__(self, path):
        self.path = Path(path)
        self._offset = 0

    def new_text(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self._offset)
                data = f.read()
        except FileNotFoundError:
            return ""
        self._offset += len(data)
        return data.decode("utf-8", errors="replace")


def program_faults(programs, readers):
    """Timed-out calls in the stderr of `programs` since the previous look;
    `readers` keeps a LogReader per program between looks."""
    faults = []
    for program in programs:
        reader = readers.setdefault(program.name, LogReader(program.stderr_path))
        faults += [f"{program.name}: {line}" for line in reader.new_text().splitlines()
                   if PROGRAM_FAULT.search(line)]
    return faults
