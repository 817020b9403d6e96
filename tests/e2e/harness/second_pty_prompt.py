"""Run under a terminal program: makes a second pseudo-terminal of it, as a
second tab would be, and waits there at a password prompt (getpass). SIGUSR1
answers the prompt; the tab then stays, at an ordinary line."""

import fcntl
import getpass
import os
import signal
import termios
import time

leader, follower = os.openpty()
child = os.fork()
if child == 0:
    os.close(leader)
    os.setsid()
    fcntl.ioctl(follower, termios.TIOCSCTTY, 0)
    for fd in (0, 1, 2):
        os.dup2(follower, fd)
    getpass.getpass("Passphrase: ")
    time.sleep(3600)
    os._exit(0)

signal.signal(signal.SIGUSR1, lambda *_: os.write(leader, b"answer\n"))
while True:
    signal.pause()
