"""Functional test of the Linux shell backend on a private X desktop.

Runs glowdeck_backend_probe (probe.cpp with the test pages beside it) under
Xvfb + openbox + picom, the desktop of the end-to-end tests, and checks what
its pages report and what the screen shows: the page bridge and its errors,
emission from a worker and from the UI thread, the shared origin, the
transparent and click-through overlay, the refusal of foreign pages, the
page-side close, the reload after a web process crash and open_url.
"""

import http.server
import json
import os
import signal
import socketserver
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("GLOWDECK_SOURCE_DIR", Path(__file__).resolve().parents[3]))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

from harness.procs import Proc, wait_until  # noqa: E402
from harness.screen import near, scale  # noqa: E402
from harness.target import ClickTarget  # noqa: E402
from harness.xsession import BACKGROUND_RGB, XSession  # noqa: E402

PROBE = Path(os.environ.get("GLOWDECK_BACKEND_PROBE", SOURCE_DIR / "build" / "glowdeck_backend_probe"))


@pytest.fixture(scope="module")
def xsession():
    session = XSession(primary=True)
    session.start()
    yield session
    session.stop()


class Probe:
    """One run of the probe with its own home; reads its REPORT lines."""

    def __init__(self, session, **env):
        self.home = Path(tempfile.mkdtemp(prefix="probe-home-", dir=session.workdir))
        self.out = self.home / "stdout"
        self.err = self.home / "stderr"
        full_env = dict(session.env, HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / "config"),
                        XDG_DATA_HOME=str(self.home / "data"), XDG_CACHE_HOME=str(self.home / "cache"))
        full_env.update(env)
        self.proc = Proc("probe", [str(PROBE)], full_env, stdout=open(self.out, "wb"),
                         stderr=open(self.err, "wb"))
        wait_until(lambda: "SETUP DONE" in self.stdout() or not self.proc.running(), 20,
                   "the probe's setup")
        assert self.proc.running(), self.err.read_text()

    def stdout(self):
        return self.out.read_text(errors="replace")

    def reports(self, page=None, what=None):
        found = []
        for line in self.stdout().split("\n"):  # not splitlines(): payloads hold U+2028
            if line.startswith("REPORT "):
                r = json.loads(line[len("REPORT "):])
                if (page is None or r["page"] == page) and (what is None or r["what"] == what):
                    found.append(r["data"])
        return found

    def wait_report(self, page, what, timeout=15, where=lambda data: True, count=1):
        def check():
            matching = [d for d in self.reports(page, what) if where(d)]
            return matching if len(matching) >= count else None

        return wait_until(check, timeout, lambda: f"{page} to report {what}; stdout:\n{self.stdout()}"
                                                  f"\nstderr:\n{self.err.read_text(errors='replace')}")

    def web_process(self):
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                stat = Path(f"/proc/{pid}/stat").read_text()
                cmd = Path(f"/proc/{pid}/cmdline").read_bytes()
            except OSError:
                continue
            ppid = int(stat.rsplit(")", 1)[1].split()[1])
            if ppid == self.proc.pid and b"WebKitWebProcess" in cmd:
                return int(pid)
        return None

    def stop(self):
        self.proc.stop()


@pytest.fixture
def probe(xsession):
    started = []

    def start(**env):
        p = Probe(xsession, **env)
        started.append(p)
        return p

    yield start
    for p in started:
        p.stop()


def test_commands_round_trip_and_every_failure_is_a_rejected_promise_with_a_text(probe):
    results = probe().wait_report("settings", "results")[0]
    assert results["echo"] == {"ok": {"a": [1, "ü", None], "s": "</script>\u2028\"'\\"}}
    assert results["noArgs"] == {"ok": {}}
    expected_errors = {
        "unknown": "unknown command: no_such_command",
        "failure": "it failed: \"quoted\"",
        "thrown": "command throw failed: boom",
        "arrayArgs": "invalid args for command echo: expected a JSON object",
        "nullArgs": "invalid args for command echo: expected a JSON object",
        "numberArgs": "invalid args for command echo: expected a JSON object",
        "badEvent": "listen: event names may only hold letters, digits, '-', '_', ':' and '/'",
        "badHandler": "listen: the handler must be a function",
    }
    for key, text in expected_errors.items():
        assert results[key] == {"err": text, "type": "string"}, key
    assert results["cyclicArgs"]["err"].startswith("invalid args for command echo: ")
    assert results["emitInvalid"] == {"ok": ["emit tick: the payload is not valid JSON",
                                             "emit: \"bad name\" is not a valid event name"]}
    assert results["label"] == "settings"


def test_events_reach_listening_pages_in_order_from_a_worker_and_the_ui_thread(probe):
    p = probe()
    listening = p.wait_report("index", "listening")[0]
    assert listening["label"] == "main"
    assert listening["module"] == 42  # a module script and a percent-encoded path load
    assert listening["keys"] == ["invoke", "listen", "currentWindow"]
    assert listening["bridgeWritable"] is not True
    ticks = p.wait_report("index", "ticks", where=lambda d: d["count"] > 200 and d["ui"] > 2)[-1]
    assert ticks["inOrder"], ticks
    # A page that listens late gets what comes after, nothing from before.
    late = p.wait_report("settings", "late")[0]
    assert late["first"] > 100, late


def test_pages_share_one_origin_so_a_broadcast_reaches_the_overlay(probe):
    assert probe().wait_report("index", "broadcast")[0] == {"from": "settings", "n": 1}


def test_the_overlay_is_transparent_where_the_page_draws_nothing(probe, xsession):
    p = probe()
    p.wait_report("index", "listening")
    screen = xsession.screen
    screen.wait_pixel(150, 150, (255, 0, 0), tol=4)  # the page's opaque box
    half = scale(BACKGROUND_RGB, 0.5)
    screen.wait_pixel(500, 500, half, tol=6)  # its translucent square, redrawn every frame
    time.sleep(1.0)  # many frames later, translucent pixels have not piled up
    assert near(screen.pixel(500, 500), half, 6), screen.pixel(500, 500)
    for x, y in [(20, 20), (1000, 300), (1900, 1060)]:
        assert xsession.background_at(x, y), (x, y, screen.pixel(x, y))


def test_a_click_through_overlay_lets_a_click_reach_the_window_beneath(probe, xsession):
    target = ClickTarget(xsession.display_name, 700, 600, 300, 200)
    p = probe(PROBE_IGNORE_MOUSE="1")
    p.wait_report("index", "listening")
    since = target.mark()
    xsession.input.click(850, 700)
    assert target.wait_press(since)[0] == 1
    time.sleep(0.3)
    assert p.reports("index", "mousedown") == []


def test_without_click_through_the_overlay_page_takes_the_click(probe, xsession):
    p = probe()
    p.wait_report("index", "listening")
    xsession.input.click(850, 700)
    assert p.wait_report("index", "mousedown")[0] == {"x": 850, "y": 700}


class _ForeignSite(http.server.BaseHTTPRequestHandler):
    """A web site outside the application; it records every request."""

    requests = []

    def do_GET(self):
        _ForeignSite.requests.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(b"<!doctype html><p>elsewhere")

    def log_message(self, *args):
        pass


def test_a_page_never_leaves_for_a_foreign_site(probe):
    _ForeignSite.requests = []
    server = socketserver.TCPServer(("127.0.0.1", 0), _ForeignSite)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/foreign.html"
        p = probe(PROBE_ONBOARDING_ACTION="foreign", PROBE_FOREIGN_URL=url)
        wait_until(lambda: "window onboarding: refused to go to an address outside the program's "
                           "pages" in p.err.read_text(errors="replace"), 20, "the refusal")
        time.sleep(1)
        assert _ForeignSite.requests == []
    finally:
        server.shutdown()
        server.server_close()


def test_the_page_closes_its_own_window_and_later_lookups_find_none(probe):
    p = probe(PROBE_ONBOARDING_ACTION="close")
    p.wait_report("onboarding", "loaded")
    wait_until(lambda: "CLOSE onboarding" in p.stdout(), 10, "the close request")
    wait_until(lambda: "LOOKUP onboarding none" in p.stdout(), 10,
               lambda: f"a later lookup to find no window; stdout:\n{p.stdout()}")


def test_a_crashed_web_process_is_replaced_and_the_pages_load_again(probe):
    p = probe()
    p.wait_report("index", "listening")
    os.kill(p.web_process(), signal.SIGKILL)
    p.wait_report("index", "listening", count=2, timeout=20)
    assert p.proc.running()
    before = len(p.reports("index", "ticks"))
    p.wait_report("index", "ticks", where=lambda d: d["count"] > 50 and d["inOrder"], count=1,
                  timeout=10)
    assert len(p.reports("index", "ticks")) > before
    assert "reloading index.html" in p.err.read_text()


def test_open_url_hands_the_address_unchanged_to_its_handler_without_waiting(probe, xsession, tmp_path):
    data = tmp_path / "data"
    (data / "applications").mkdir(parents=True)
    record = tmp_path / "handler.out"
    handler = tmp_path / "handler.sh"
    handler.write_text(f'#!/bin/sh\nprintf "%s\\n" "$#" "$@" > {record}.tmp\nmv {record}.tmp {record}\n'
                       f"sleep 5\n")
    handler.chmod(0o755)
    (data / "applications" / "probe-handler.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Probe handler\n"
        f"Exec={handler} %u\nMimeType=x-scheme-handler/glowprobe;\nNoDisplay=true\n")
    config = tmp_path / "config"
    config.mkdir()
    (config / "mimeapps.list").write_text("[Default Applications]\nx-scheme-handler/glowprobe=probe-handler.desktop\n")
    url = "glowprobe://host/a b?x=1&y=\"q\"&z='s' $(id) ; `id`"
    p = probe(PROBE_OPEN_URL=url, XDG_DATA_HOME=str(data), XDG_CONFIG_HOME=str(config))
    opened = p.wait_report("settings", "opened")[0]
    assert "ok" in opened, opened
    assert opened["ok"] < 3000  # returned long before the handler's 5 s
    wait_until(record.exists, 10, "the handler to run")
    assert record.read_text().splitlines() == ["1", url]
