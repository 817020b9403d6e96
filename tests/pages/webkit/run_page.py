#!/usr/bin/python3
"""Loads a test page in a real WebKitGTK view and prints the JSON that the
page leaves in window.__result.

Usage: run_page.py PAGE.html [TIMEOUT_SECONDS]. Needs an X display.
Exit status 0 when the page produced a result, 2 on timeout or load failure.
"""
import json
import pathlib
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402


def main():
    page = pathlib.Path(sys.argv[1]).resolve()
    timeout_s = float(sys.argv[2]) if len(sys.argv) > 2 else 120.0
    outcome = {"status": 2, "text": None}

    window = Gtk.Window()
    window.set_default_size(800, 600)
    view = WebKit2.WebView()
    settings = view.get_settings()
    # The page imports the overlay's modules from the source tree.
    settings.set_allow_file_access_from_file_urls(True)
    settings.set_enable_write_console_messages_to_stdout(True)
    # NOTE: the 2D canvas is rendered by Skia on the CPU, as in the program.
    # WebKit's GPU canvas (llvmpipe where there is no GPU) does not give the
    # same pixels for the same drawing twice (shadow blurs differ by a level
    # here and there), so no pixel comparison could hold on it. Compositing keeps WebKit's default.
    settings.set_enable_2d_canvas_acceleration(False)
    window.add(view)
    window.show_all()

    def finish(status, text):
        outcome["status"] = status
        outcome["text"] = text
        Gtk.main_quit()
        return False

    def poll():
        def done(source, result, *_):
            try:
                value = source.evaluate_javascript_finish(result)
                text = value.to_string() if value is not None else "null"
            except GLib.Error as err:
                finish(2, json.dumps({"ok": False, "error": f"script: {err.message}"}))
                return
            if text in ("null", "undefined"):
                GLib.timeout_add(100, poll)
            else:
                finish(0, text)

        view.evaluate_javascript(
            "window.__result === undefined ? null : JSON.stringify(window.__result)",
            -1, None, None, None, done, None)
        return False

    def on_load(_view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            GLib.timeout_add(100, poll)

    def on_failed(_view, _event, uri, err):
        return finish(2, json.dumps({"ok": False, "error": f"load {uri}: {err.message}"}))

    view.connect("load-changed", on_load)
    view.connect("load-failed", on_failed)
    view.load_uri(page.as_uri())
    GLib.timeout_add(int(timeout_s * 1000),
                     lambda: finish(2, json.dumps({"ok": False, "error": "timed out"})))
    Gtk.main()
    print(outcome["text"])
    return outcome["status"]


if __name__ == "__main__":
    sys.exit(main())
