#!/usr/bin/env bash
# Runs a command in another Debian release's system, made here from the
# Debian archive: tools/release-root.sh RELEASE [COMMAND...] (COMMAND is
# tools/run-tests.sh when none is given). RELEASE is a codename, e.g. trixie.
#
# The system is a minbase debootstrap with both package lists installed
# (tools/install-deps.sh inside it), kept in a cache folder keyed on the
# lists' packages, tools/install-deps.sh, the archive's address and the way
# the system is made (root_recipe below); a change to any of them makes a
# new one. Every run gets a fresh overlay of it: what a run installs,
# builds or writes is gone after it, so the cache is never a stale build.
#
# The command runs as root in a private mount namespace whose root is that
# system (not a chroot: tests that make mount namespaces of their own need a
# real mount point at "/"), on a copy of this checkout at /src (tracked and
# new files, as tools/build-deb.sh takes them). The end-to-end artifacts come
# back to build/<RELEASE>-artifacts/ here. Needs root (or sudo), debootstrap,
# util-linux and an overlayfs-capable kernel.
#
# GLOWDECK_RELEASE_BARE=1 gives the minbase system alone, without the lists:
# a new user's machine, for trying the README's commands as they would.
#
# For working on one release: GLOWDECK_RELEASE_KEEP=DIR keeps the run's
# overlay (its build folder among it) in DIR from one run to the next, and
# copies the checkout over it, so a second run builds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"

if [ "$#" -lt 1 ]; then
  echo "usage: tools/release-root.sh RELEASE [COMMAND...]   (e.g. trixie tools/run-tests.sh -L unit)" >&2
  exit 2
fi
release="$1"
shift
[ "$#" -gt 0 ] || set -- tools/run-tests.sh
case "$release" in
  *[!a-z]* | "")
    echo "release-root: '$release' is not a Debian codename" >&2
    exit 2
    ;;
esac

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=GLOWDECK_ROOTS,GLOWDECK_RELEASE_KEEP,GLOWDECK_RELEASE_BARE "$0" "$release" "$@"
fi
if ! command -v debootstrap > /dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y debootstrap
fi

# The archive this machine's apt uses (deb822 or one-line sources).
archive="$(grep -rhoE '^(URIs:[[:space:]]*|deb[[:space:]]+(\[[^]]*\][[:space:]]+)?)https?://[^[:space:]]+/debian/?([[:space:]]|$)' \
  /etc/apt/sources.list /etc/apt/sources.list.d/ 2> /dev/null | grep -oE 'https?://[^[:space:]]+' | head -n 1 || true)"
archive="${archive:-http://deb.debian.org/debian}"
archive="${archive%/}"

# Raise when the making of the system below changes.
root_recipe=1
bare="${GLOWDECK_RELEASE_BARE:-0}"
[ "$bare" = 1 ] || bare=0
roots="${GLOWDECK_ROOTS:-/var/cache/vexa-glowdeck/roots}"
# The lists' packages count, not their comments.
key="$( (
  echo "$release $archive $root_recipe"
  [ "$bare" = 0 ] || echo bare
  sed -e 's/#.*//' -e 's/[[:space:]]\+/ /g' -e '/^ *$/d' .ci/packages-program.txt .ci/packages-tests.txt
  cat tools/install-deps.sh
) | sha256sum | cut -c1-16)"
base="$roots/$release-$key"
[ "$bare" = 0 ] || base="$roots/$release-bare-$key"

# enter ROOT COMMAND...: COMMAND as root in a private mount namespace rooted at ROOT.
enter() {
  local root="$1"
  shift
  unshare --mount --propagation private -- bash -euo pipefail -c '
    root="$1"; shift
    mount --rbind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    mount -t tmpfs -o mode=755 tmpfs "$root/run"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mkdir -p "$root/.old-root"
    cd "$root"
    pivot_root . .old-root
    umount -l /.old-root
    rmdir /.old-root
    cd /
    exec env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
  ' enter "$root" "$@"
}

mkdir -p "$roots"
# One run makes a system; runs started beside it wait for it.
exec 9> "$roots/$release.lock"
flock 9
if [ ! -f "$base/.complete" ]; then
  echo "release-root: making the $release system in $base (debootstrap, then the package lists)"
  rm -rf "$base.partial"
  debootstrap --variant=minbase "$release" "$base.partial" "$archive"
  cat > "$base.partial/etc/apt/sources.list.d/debian.sources" << EOF
Types: deb
URIs: $archive
Suites: $release $release-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  rm -f "$base.partial/etc/apt/sources.list"
  mkdir -p "$base.partial/src"
  mkdir -p "$base.partial/src/.ci" "$base.partial/src/tools"
  cp .ci/packages-program.txt .ci/packages-tests.txt "$base.partial/src/.ci/"
  cp tools/install-deps.sh "$base.partial/src/tools/"
  if [ "$bare" = 0 ]; then
    enter "$base.partial" bash /src/tools/install-deps.sh program tests < /dev/null
    enter "$base.partial" apt-get clean
  fi
  rm -rf "$base.partial/src"
  mkdir "$base.partial/src"
  touch "$base.partial/.complete"
  # Older systems of this release (other lists) are replaced, not kept,
  # unless a run going on beside this one still has one as its overlay's base.
  for old in "$roots/$release"-*; do
    [ "$old" = "$base" ] || [ "$old" = "$base.partial" ] && continue
    # A bare system and a listed one are not each other's older versions.
    case "$old" in "$roots/$release-bare-"*) bare_old=1 ;; *) bare_old=0 ;; esac
    [ "$bare_old" = "$bare" ] || continue
    grep -qF "lowerdir=$old," /proc/self/mounts || rm -rf "$old"
  done
  mv "$base.partial" "$base"
fi
flock -u 9
exec 9>&-

# A fresh overlay for this run (or the kept one), with the checkout copied in.
if [ -n "${GLOWDECK_RELEASE_KEEP:-}" ]; then
  run="$(realpath -m "$GLOWDECK_RELEASE_KEEP")"
  # A kept overlay belongs to one system: another makes it start afresh.
  if [ "$(cat "$run/base" 2> /dev/null)" != "$base" ]; then rm -rf "$run"; fi
  mkdir -p "$run"
  echo "$base" > "$run/base"
  cleanup() { umount -l "$run/root" 2> /dev/null || true; }
else
  run="$(mktemp -d "${TMPDIR:-/tmp}/release-root.XXXXXX")"
  cleanup() {
    umount -l "$run/root" 2> /dev/null || true
    rm -rf "$run"
  }
fi
trap cleanup EXIT
mkdir -p "$run/upper" "$run/work" "$run/root"
mount -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work" "$run/root"
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard \
    | tar --null -T - --ignore-failed-read -cf - | tar -C "$run/root/src" -xf -
else
  tar --exclude='./build*' --exclude=./dist --exclude=./artifacts -cf - . | tar -C "$run/root/src" -xf -
fi

status=0
enter "$run/root" bash -c 'cd /src && export GLOWDECK_ARTIFACTS=/src/build/e2e-artifacts && exec "$@"' \
  run "$@" < /dev/null || status=$?

if [ -d "$run/root/src/build/e2e-artifacts" ]; then
  rm -rf "build/$release-artifacts"
  mkdir -p build
  cp -a "$run/root/src/build/e2e-artifacts" "build/$release-artifacts"
fi
exit "$status"
