#!/bin/bash
# The guest's init on its disk (PID 1 after the initramfs): mounts the
# host's share at /share (and the host's build folder, read-only, at the path
# it has there, named by glowdeck.build= on the kernel's command line), starts
# udev and waits for it, runs /share/run.sh as root, writes its output and
# exit code to /share/out/, and powers the guest off. Written to the console
# as it goes, which the host keeps as the run's log.
set -u
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 TERM=dumb

say() { echo "glowdeck-guest: $*" > /dev/console; }
power_off() {
  sync
  umount /share 2> /dev/null
  busybox poweroff -f
}
fail() {
  say "$*"
  power_off
}

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mkdir -p /dev/pts /dev/shm
# What a udev-less devtmpfs lacks and bash's process substitution needs.
ln -sf /proc/self/fd /dev/fd
ln -sf fd/0 /dev/stdin
ln -sf fd/1 /dev/stdout
ln -sf fd/2 /dev/stderr
mount -t devpts -o gid=5,mode=620 devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
mount -t tmpfs -o mode=755 tmpfs /run
mount -t tmpfs -o mode=1777 tmpfs /tmp
hostname glowdeck-guest
say "up after $(cut -d' ' -f1 /proc/uptime) s"

modprobe -a 9pnet_virtio 9p || fail "no 9p modules"
mkdir -p /share
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /share \
  || fail "could not mount the host's share (tag 'share')"
build="$(tr ' ' '\n' < /proc/cmdline | sed -n 's/^glowdeck\.build=//p')"
if [ -n "$build" ]; then
  mkdir -p "$build"
  mount -t 9p -o ro,trans=virtio,version=9p2000.L,msize=262144 build "$build" \
    || fail "could not mount the host's build folder at $build"
fi
mkdir -p /share/out

[ -s /etc/machine-id ] || dbus-uuidgen > /etc/machine-id
/lib/systemd/systemd-udevd --daemon || fail "udev did not start"
udevadm trigger --action=add --type=subsystems
udevadm trigger --action=add --type=devices
udevadm settle --timeout=60 || say "udev did not settle in 60 s"
# Without systemd nothing makes the static /dev/uinput node that loads the
# module at its first open: load it here.
modprobe uinput || say "no uinput module"
udevadm settle --timeout=20

say "running /share/run.sh after $(cut -d' ' -f1 /proc/uptime) s"
started="$(cut -d' ' -f1 /proc/uptime)"
if [ -f /share/run.sh ]; then
  (cd /share && exec env GLOWDECK_SHARE=/share GLOWDECK_BUILD="$build" bash /share/run.sh) \
    > /share/out/stdout 2> /share/out/stderr < /dev/null
  status=$?
  # The log shows how it ended; the whole of it is in /share/out.
  tail -n 40 /share/out/stderr > /dev/console
else
  echo "no /share/run.sh" > /share/out/stderr
  status=127
fi
ended="$(cut -d' ' -f1 /proc/uptime)"
printf 'script_started=%s\nscript_ended=%s\n' "$started" "$ended" > /share/out/times
echo "$status" > /share/out/exit-code
say "run.sh exited with $status after $ended s"
power_off
