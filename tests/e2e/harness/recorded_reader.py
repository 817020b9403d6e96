#!/usr/bin/python3
"""A stand-in for the input reader, for the machines without input devices:
the program runs it (GLOWDECK_INPUT_READER) as it runs the real one, with
stdin and stdout pipes, and it writes the records the test feeds it.

Its environment, which it inherits from the program:
  READER_STAND_IN_EXIT   exit at once with this status (126/127: pkexec's refusals)
  READER_STAND_IN_FEED   a FIFO of lines: "key CODE 1|0", "button CODE 1|0", "garbage"
  READER_STAND_IN_HEARD  a file where each command byte from stdin goes, and "closed"
                         once stdin has ended (it then exits 0, as the reader does)
"""

import os
import select
import struct
import sys

KINDS = {"key": 1, "button": 2}


def say(text):
    sys.stderr.write(f"[vexa-glowdeck] input reader: {text}\n")
    sys.stderr.flush()


def heard(text):
    with open(os.environ["READER_STAND_IN_HEARD"], "a") as f:
        f.write(text + "\n")


def record(line):
    words = line.split()
    if words == ["garbage"]:
        return struct.pack("<QHBBI", 1, 30, 3, 1, 0)  # kind 3: no such kind
    kind, code, state = words
    time_us = int.from_bytes(os.urandom(2), "little")
    return struct.pack("<QHBBI", time_us, int(code, 0), KINDS[kind], int(state), 0)


def main():
    if "READER_STAND_IN_EXIT" in os.environ:
        say("stand-in exiting as asked")
        return int(os.environ["READER_STAND_IN_EXIT"])
    feed = os.open(os.environ["READER_STAND_IN_FEED"], os.O_RDWR)  # never sees an end
    say("stand-in reading its feed")
    pending = b""
    while True:
        ready, _, _ = select.select([0, feed], [], [])
        if 0 in ready:
            data = os.read(0, 64)
            if not data:
                heard("closed")
                say("the program closed its end of stdin; stopping")
                return 0
            for byte in data:
                heard(chr(byte))
        if feed in ready:
            pending += os.read(feed, 4096)
            *lines, pending = pending.split(b"\n")
            for line in lines:
                try:
                    os.write(1, record(line.decode()))
                except BrokenPipeError:
                    say("the program closed the pipe; stopping")
                    return 0


if __name__ == "__main__":
    sys.exit(main())
