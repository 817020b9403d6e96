"""A processor budget for processes under test, from the cgroup cpu controller:
what a starved machine gives a process that is runnable."""

import contextlib
import os
import uuid

V1 = "/sys/fs/cgroup/cpu"
V2 = "/sys/fs/cgroup"
PERIOD_US = 1_000_000  # the longest: the process runs in rare bursts


def _controller():
    if os.access(os.path.join(V1, "cgroup.procs"), os.W_OK):
        return "v1", V1
    if os.path.exists(os.path.join(V2, "cgroup.controllers")) and \
            "cpu" in open(os.path.join(V2, "cgroup.subtree_control")).read().split():
        return "v2", V2
    return None, None


def _move(group, file, task):
    try:
        with open(os.path.join(group, file), "w") as f:
            f.write(str(task))
        return True
    except OSError:  # gone, or a real-time thread
        return False


def available():
    """Why a budget cannot be set here, or None when it can."""
    kind, _ = _controller()
    return None if kind else "no writable cgroup cpu controller (needs root and cgroupfs)"


@contextlib.contextmanager
def cpu_budget(pids, share):
    """Runs the processes `pids` (all their threads) on `share` of one core
    while the block runs, then gives them back to the cgroup they came from."""
    kind, root = _controller()
    assert kind, available()
    group = os.path.join(root, f"glowdeck-test-{uuid.uuid4().hex[:8]}")
    os.mkdir(group)
    quota = max(1000, int(PERIOD_US * share))
    if kind == "v1":
        with open(os.path.join(group, "cpu.cfs_period_us"), "w") as f:
            f.write(str(PERIOD_US))
        with open(os.path.join(group, "cpu.cfs_quota_us"), "w") as f:
            f.write(str(quota))
    else:
        with open(os.path.join(group, "cpu.max"), "w") as f:
            f.write(f"{quota} {PERIOD_US}")
    homes = {}  # the thread or process moved: the group it came from
    for pid in pids:
        home = None
        for line in open(f"/proc/{pid}/cgroup"):
            number, controllers, path = line.rstrip("\n").split(":", 2)
            if (kind == "v1" and "cpu" in controllers.split(",")) or (kind == "v2" and number == "0"):
                home = os.path.join(root, path.lstrip("/"))
        if kind == "v2":
            _move(group, "cgroup.procs", pid)
            homes[pid] = (home, "cgroup.procs")
            continue
        # The first version of the controller moves threads one by one and
        # refuses real-time ones (WebKit's input threads) into a group
        # without a real-time budget: those keep running as before.
        for task in os.listdir(f"/proc/{pid}/task"):
            if _move(group, "tasks", int(task)):
                homes[int(task)] = (home, "tasks")
    try:
        yield
    finally:
        for task, (home, file) in homes.items():
            _move(home, file, task)
        with contextlib.suppress(OSError):
            os.rmdir(group)
