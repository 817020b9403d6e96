"""On GNOME under Wayland (headless gnome-shell) with the program's own
extension turned on: a same-user copy of Python named vexa-glowdeck and
carrying the interface's name gets past the door while no program holds it.
The program started next names that copy's process and executable (never
that the extension is not running), and attaches as soon as the copy ends,
without a restart.
"""

import os
import shutil
import sys

from harness.gnome_session import start_on_gnome  # noqa: E402
from harness.procs import Proc, wait_until  # noqa: E402

UUID = "glowdeck@vexa.com"
GNOME = {"program_extension": True, "enabled": [UUID]}

# Attaches, says so, and holds the extension until it is ended.
HOLDER = """
import time
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
try:
    bus.call_sync("com.vexa.Glowdeck.Shell", "/com/vexa/Glowdeck/Shell", "com.vexa.Glowdeck.Shell1",
                  "Attach", None, GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE, 5000, None)
    print("attached", flush=True)
    time.sleep(600)
except GLib.Error as e:
    print(e.message, flush=True)
"""


def test_a_copy_holding_the_extension_is_named_and_the_program_attaches_once_it_ends(
        gnome_launcher, gnome, tmp_path):
    impostor = tmp_path / "vexa-glowdeck"
    shutil.copy(os.path.realpath(sys.executable), impostor)
    with open(impostor, "ab") as out:
        out.write(b"com.vexa.Glowdeck.Shell1")
    said = tmp_path / "impostor.out"
    with open(said, "w") as out:
        holder = Proc("impostor", [str(impostor), "-c", HOLDER], gnome.env, stdout=out)
    try:
        wait_until(lambda: said.read_text().strip(), 10, "the impostor's word")
        assert said.read_text().strip() == "attached", said.read_text()
        program = start_on_gnome(gnome_launcher)
        program.wait_log(rf"another vexa-glowdeck holds it: process {holder.pid} \({impostor}\)")
        assert "is not running" not in program.stderr(), program.stderr()[-2000:]
        assert "GNOME Shell extension attached" not in program.stderr()
    finally:
        holder.stop()
    program.wait_log(r"GNOME Shell extension attached", timeout=10)
    assert program.running()
    wait_until(lambda: not gnome.accelerator_free("F1"), 5, "the program to hold F1")
