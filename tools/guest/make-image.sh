#!/usr/bin/env bash
# Makes the Debian guest for the real-input tests, or finds it in its cache,
# and prints its folder: disk.img (ext4, the whole system), vmlinuz and
# initrd.img (tools/guest/boot.sh boots them).
#
# The guest is this machine's own release (VERSION_CODENAME in
# /etc/os-release), from the archive its apt uses
# (/etc/apt/sources.list.d/debian.sources, copied into the guest as it is):
# a minbase debootstrap with tools/guest/packages.txt and every package of
# .ci/packages-program.txt, all without recommendations, so that the program
# built here runs inside on the same libraries. The initramfs is made by hand
# (make-initramfs.py) and the disk by `mkfs.ext4 -d` from the folder, so no
# loop device is needed.
#
# Cached in /var/cache/vexa-glowdeck/guest/ (as root; else
# $XDG_CACHE_HOME/vexa-glowdeck/guest/), or $GLOWDECK_GUEST_CACHE, under a
# key made of the release, the archive's sources, both package lists,
# tools/install-deps.sh and the files that make the image: a change to any of
# them makes a new one, and replaces the older. Making needs root
# (debootstrap, chroot); a user who is not gets sudo asked.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../.." && pwd)"

sources=/etc/apt/sources.list.d/debian.sources
release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
if [ -z "$release" ]; then
  echo "make-image: /etc/os-release names no VERSION_CODENAME: not a Debian release this can copy" >&2
  exit 2
fi
if [ ! -f "$sources" ]; then
  echo "make-image: no $sources: the guest is made from the archive named there" >&2
  exit 2
fi
archive="$(sed -n 's/^URIs:[[:space:]]*\(https\?:\/\/[^[:space:]]*\/debian\)\/\?[[:space:]]*$/\1/p' "$sources" | head -n 1)"
if [ -z "$archive" ]; then
  echo "make-image: $sources names no Debian archive (a 'URIs: http(s)://.../debian' line)" >&2
  exit 2
fi

if [ -z "${GLOWDECK_GUEST_CACHE:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    GLOWDECK_GUEST_CACHE=/var/cache/vexa-glowdeck/guest
  else
    GLOWDECK_GUEST_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/vexa-glowdeck/guest"
  fi
fi
cache="$GLOWDECK_GUEST_CACHE"

# What the image is made of; the boot is not part of it.
recipe=(tools/guest/make-image.sh tools/guest/packages.txt tools/guest/make-initramfs.py
  tools/guest/initramfs-init.sh tools/guest/guest-init.sh tools/install-deps.sh)
key="$( (
  cd "$src"
  echo "$release"
  sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$sources"
  sed -e 's/#.*//' -e 's/[[:space:]]\+/ /g' -e '/^ *$/d' .ci/packages-program.txt
  cat "${recipe[@]}"
) | sha256sum | cut -c1-16)"
image="$cache/$release-$key"

if [ -f "$image/.complete" ]; then
  echo "$image"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  # Made as root in the user's cache, then given to the user.
  sudo GLOWDECK_GUEST_CACHE="$cache" "$0" > /dev/null
  sudo chown -R "$(id -u):$(id -g)" "$image"
  echo "$image"
  exit 0
fi
for tool in debootstrap mkfs.ext4 unshare python3; do
  if ! command -v "$tool" > /dev/null; then
    echo "make-image: $tool is missing (Debian packages debootstrap, e2fsprogs, util-linux, python3)" >&2
    exit 2
  fi
done

mkdir -p "$cache"
# One run makes the image; runs started beside it wait for it.
exec 9> "$cache/$release.lock"
flock 9
if [ -f "$image/.complete" ]; then
  echo "$image"
  exit 0
fi
# Only the folder's name goes to stdout; what the making prints goes to stderr.
exec 3>&1 1>&2
started=$SECONDS
partial="$image.partial"
root="$partial/root"
rm -rf "$partial"
mkdir -p "$partial"
echo "make-image: making the $release guest in $image"

# What the guest never reads, kept out of it from the first package on.
mkdir -p "$root/etc/dpkg/dpkg.cfg.d"
cat > "$root/etc/dpkg/dpkg.cfg.d/01-glowdeck-guest-lean" << 'EOF'
path-exclude /usr/share/doc/*
path-exclude /usr/share/man/*
path-exclude /usr/share/info/*
path-exclude /usr/share/locale/*
path-include /usr/share/locale/locale.alias
EOF
debootstrap --variant=minbase "$release" "$root" "$archive"

cp "$sources" "$root/etc/apt/sources.list.d/debian.sources"
rm -f "$root/etc/apt/sources.list"
# Services are started by the guest's own init, never while installing.
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
mkdir -p "$root/src/.ci" "$root/src/tools"
cp "$src/.ci/packages-program.txt" "$root/src/.ci/"
cp "$src/tools/install-deps.sh" "$root/src/tools/"
mapfile -t guest_packages < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/packages.txt" | tr -d ' \t')

# in_root COMMAND...: COMMAND in the image folder (a chroot with /proc and
# /dev, in a mount namespace of its own so nothing stays mounted after it).
in_root() {
  unshare --mount --propagation private -- bash -euo pipefail -c '
    root="$1"; shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    exec chroot "$root" env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
      PATH=/usr/sbin:/usr/bin:/sbin:/bin INITRD=No "$@"
  ' in_root "$root" "$@"
}
# (INITRD=No: the kernel's package makes no initramfs of its own; ours is made below.)
in_root apt-get -o DPkg::Lock::Timeout=600 update
# The same versions as a machine kept up to date from these sources.
in_root apt-get -o DPkg::Lock::Timeout=600 upgrade -y --no-install-recommends
in_root apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  "${guest_packages[@]}"
in_root bash /src/tools/install-deps.sh program
in_root apt-get clean
# The user the desktop runs as (sway refuses root).
in_root useradd --create-home --uid 1000 --user-group --shell /bin/bash glowdeck
echo glowdeck-guest > "$root/etc/hostname"
# The guest has no network, so no resolver and no use for the package indexes.
rm -rf "$root/src" "$root/etc/resolv.conf" "$root/var/lib/apt/lists/"*_Packages \
  "$root/var/cache/debconf/"*-old
install -m 755 "$here/guest-init.sh" "$root/sbin/glowdeck-guest-init"

kernel_version="$(basename "$(ls -d "$root"/lib/modules/* | sort -V | tail -n 1)")"
cp "$root/boot/vmlinuz-$kernel_version" "$partial/vmlinuz"
python3 "$here/make-initramfs.py" --root "$root" --kernel-version "$kernel_version" \
  --init "$here/initramfs-init.sh" --out "$partial/initrd.img"

# The disk: the folder's size, a quarter more and 256 MiB for the runs' own files.
used_kib="$(du -sk --apparent-size "$root" | cut -f1)"
size_mib=$((used_kib * 5 / 4 / 1024 + 256))
truncate -s "${size_mib}M" "$partial/disk.img"
mkfs.ext4 -q -F -L glowdeck-guest -d "$root" "$partial/disk.img"
rm -rf "$root"
cat > "$partial/info" << EOF
release=$release
kernel=$kernel_version
archive=$archive
made_in_seconds=$((SECONDS - started))
EOF
touch "$partial/.complete"
# Older images of this release are replaced (a qemu booted from one keeps its
# open files).
for old in "$cache/$release"-*; do
  if [ "$old" != "$partial" ] && [ -d "$old" ]; then rm -rf "$old"; fi
done
mv "$partial" "$image"
echo "make-image: made in $((SECONDS - started)) s: $(du -sh --apparent-size "$image/disk.img" | cut -f1) disk, kernel $kernel_version"
echo "$image" >&3
