#!/bin/sh
# The guest's first init (busybox, in the initramfs): loads the disk's
# drivers, mounts the disk (a snapshot: writes never reach the image) and
# hands over to the disk's own init. A failure powers the guest off at once,
# so the host reads it in the console log instead of waiting for its timeout.
export PATH=/bin

fail() {
  echo "glowdeck-initramfs: $*"
  poweroff -f
}

mount -t devtmpfs devtmpfs /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
while read -r module; do
  insmod "/modules/$module" || fail "could not load $module"
done < /modules/order

tries=0
while [ ! -b /dev/vda ]; do
  tries=$((tries + 1))
  [ "$tries" -le 200 ] || fail "no disk (/dev/vda) after 20 s"
  sleep 0.1
done
mount -t ext4 /dev/vda /root || fail "could not mount /dev/vda"
[ -x /root/sbin/glowdeck-guest-init ] || fail "the disk has no /sbin/glowdeck-guest-init"
umount /proc
umount /sys
mount -o move /dev /root/dev || fail "could not move /dev to the disk"
exec switch_root /root /sbin/glowdeck-guest-init
