#!/usr/bin/env bash
# Boots the guest made by tools/guest/make-image.sh once, under qemu's
# software emulation (TCG: this machine's KVM cannot boot a stock kernel),
# and waits for it to power off:
#   tools/guest/boot.sh IMAGE SHARE LOG TIMEOUT [BUILD]
# IMAGE is make-image.sh's folder; SHARE a folder shared read-write (the
# guest runs SHARE/run.sh and leaves SHARE/out/); LOG the serial console's
# file; TIMEOUT seconds after which qemu is killed; BUILD a folder shared
# read-only, at the same path inside. The disk is a snapshot: a run never
# changes the image, and runs can go side by side. No network.
# GLOWDECK_GUEST_SMP and GLOWDECK_GUEST_MEMORY (MiB) size the machine.
# Exits with qemu's status (124 when timed out).
set -euo pipefail
if [ "$#" -lt 4 ] || [ "$#" -gt 5 ]; then
  echo "usage: tools/guest/boot.sh IMAGE SHARE LOG TIMEOUT [BUILD]" >&2
  exit 2
fi
image="$1" share="$2" log="$3" timeout_s="$4" build="${5:-}"
for file in disk.img vmlinuz initrd.img; do
  if [ ! -f "$image/$file" ]; then
    echo "boot: $image has no $file (made by tools/guest/make-image.sh)" >&2
    exit 2
  fi
done
case "$timeout_s" in '' | *[!0-9]*)
  echo "boot: the timeout '$timeout_s' is not a whole number of seconds" >&2
  exit 2
  ;;
esac
[ -d "$share" ] || { echo "boot: no share folder $share" >&2; exit 2; }
for path in "$image" "$share" "$log" "$build"; do
  case "$path" in *,*)
    echo "boot: '$path' has a comma, which qemu's options cannot hold" >&2
    exit 2
    ;;
  esac
done

append="console=ttyS0 panic=-1 loglevel=4"
share_args=(-virtfs "local,path=$share,mount_tag=share,security_model=none,id=share")
if [ -n "$build" ]; then
  [ -d "$build" ] || { echo "boot: no build folder $build" >&2; exit 2; }
  build="$(realpath "$build")"
  case "$build" in *[[:space:]]*)
    echo "boot: the build folder's path '$build' has a space, which the kernel's command line cannot hold" >&2
    exit 2
    ;;
  esac
  append="$append glowdeck.build=$build"
  share_args+=(-virtfs "local,path=$build,mount_tag=build,security_model=none,readonly=on,id=build")
fi

# qemu64 (plain x86-64, what Debian's amd64 builds for) boots 2 s sooner than
# "max", whose extra instructions cost emulation; 2 CPUs save a fifth of a
# run against 1 (measured on 2 cores). -no-reboot: a panic (panic=-1) or a
# reboot ends qemu instead of looping.
exec timeout --kill-after=5 "$timeout_s" qemu-system-x86_64 \
  -accel tcg -cpu qemu64 -smp "${GLOWDECK_GUEST_SMP:-2}" -m "${GLOWDECK_GUEST_MEMORY:-2048}" \
  -nodefaults -no-user-config -display none -vga none -no-reboot \
  -serial "file:$log" -monitor none -nic none \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" -append "$append" \
  -drive "file=$image/disk.img,format=raw,if=virtio,snapshot=on" \
  "${share_args[@]}"
