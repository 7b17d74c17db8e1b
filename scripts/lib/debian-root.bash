# Fresh minimal Debian systems (debootstrap, variant minbase) for the scripts that test in one:
# scripts/test-debian13 and scripts/package-check. Sourced, not run; needs root.
#   root_make DIR RELEASE LOG   a new minimal system of RELEASE (12 or 13) in DIR, with that
#                               release's archives (MIRROR and SECURITY_MIRROR override them)
#   root_enter DIR              mounts what programs and tests need inside it
#   in_root DIR COMMAND...      runs COMMAND in it with a fresh login's environment
#   root_leave DIR              unmounts everything mounted inside it
#   root_remove DIR             leaves it and removes it

root_suite() {
  case "$1" in
    12) echo bookworm ;;
    13) echo trixie ;;
    *) echo "debian-root: no release $1 (12 or 13)" >&2; return 1 ;;
  esac
}

root_make() {
  local dir=$1 suite log=$3
  suite=$(root_suite "$2")
  local mirror=${MIRROR:-http://deb.debian.org/debian}
  local security=${SECURITY_MIRROR:-http://deb.debian.org/debian-security}
  root_remove "$dir"
  mkdir -p "$(dirname "$dir")"
  debootstrap --variant=minbase "$suite" "$dir" "$mirror" >"$log" 2>&1 || return 1
  cat >"$dir/etc/apt/sources.list" <<SOURCES
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
SOURCES
  # An installed system names localhost in /etc/hosts (its installer writes it); a minimal
  # Debian 12 has none, and tests connect to localhost by name.
  [ -s "$dir/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$dir/etc/hosts"
}

root_enter() {
  local dir=$1
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
  # The system's top a mount point of its own, as in a real system: `ip netns` needs one.
  mount --bind "$dir" "$dir"
  mount -t proc proc "$dir/proc"
  mount -t sysfs sysfs "$dir/sys"
  mount --bind /dev "$dir/dev"
  mount --bind /dev/pts "$dir/dev/pts"
}

# A fresh login's environment: `chroot DIR "${root_env[@]}" COMMAND...`.
root_env=(/usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
  LANG=C.UTF-8 TERM="${TERM:-xterm-256color}" DEBIAN_FRONTEND=noninteractive ${http_proxy:+http_proxy=$http_proxy})

in_root() {
  local dir=$1
  shift
  chroot "$dir" "${root_env[@]}" "$@"
}

# Deepest first; a busy one is detached (it goes once its last user does).
root_leave() {
  local dir m
  dir=$(realpath -m "$1")
  awk -v d="$dir" '$2 == d || index($2, d "/") == 1 { print $2 }' /proc/mounts | sort -r |
    while read -r m; do umount "$m" 2>/dev/null || umount -l "$m"; done
}

root_remove() {
  [ -e "$1" ] || return 0
  root_leave "$1"
  rm -rf --one-file-system "$1"
}
