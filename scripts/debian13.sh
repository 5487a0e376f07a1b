#!/usr/bin/env bash
# Runs a command inside a Debian 13 ("trixie") root, with this clone bound in
# at the same path. The root is made once with mmdebstrap and kept in
# $ZARN_DEBIAN13_ROOT (default: /var/cache/zarn/debian13); what the command
# installs there stays for the next run. The root's mounts live in a mount
# namespace of their own, so they end with the command.
#
#   bash scripts/debian13.sh [--bind DIR]... COMMAND [ARG]...
#
# --bind DIR also binds DIR at the same path (a host folder the command must
# share with host programs). The command runs as root, with the host's
# network, a clean environment and HOME=/root; ZARN_* variables pass through,
# and NODE_EXTRA_CA_CERTS, the added authorities the host's Node.js trusts.
set -euo pipefail
root_dir="${ZARN_DEBIAN13_ROOT:-/var/cache/zarn/debian13}"
clone=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

binds=("$clone")
while [ "${1:-}" = "--bind" ]; do binds+=("$2"); shift 2; done
if [ $# -eq 0 ]; then echo "usage: $0 [--bind DIR]... COMMAND [ARG]..." >&2; exit 2; fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ ! -x "$root_dir/usr/bin/apt-get" ]; then
  if ! command -v mmdebstrap >/dev/null; then
    echo "Installing: mmdebstrap"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends mmdebstrap
  fi
  echo "Making a Debian 13 root in $root_dir"
  "${sudo_cmd[@]}" mkdir -p "$(dirname "$root_dir")"
  "${sudo_cmd[@]}" rm -rf "$root_dir.partial"
  "${sudo_cmd[@]}" mmdebstrap --quiet --variant=apt trixie "$root_dir.partial"
  "${sudo_cmd[@]}" mv "$root_dir.partial" "$root_dir"
fi

if [ "${1:-}" != "--inside-namespace" ]; then
  again=()
  for dir in "${binds[@]:1}"; do again+=(--bind "$dir"); done
  exec "${sudo_cmd[@]}" unshare --mount --propagation private -- bash "${BASH_SOURCE[0]}" "${again[@]}" --inside-namespace "$@"
fi
shift

mount -t proc proc "$root_dir/proc"
mount --rbind /sys "$root_dir/sys"
mount --rbind /dev "$root_dir/dev"
for dir in "${binds[@]}"; do
  mkdir -p "$root_dir$dir"
  mount --bind "$dir" "$root_dir$dir"
done
cp /etc/resolv.conf "$root_dir/etc/resolv.conf" 2>/dev/null || true
# The root's packages are not kept once installed: some 800 MB of disk.
keep_no_packages="$root_dir/etc/apt/apt.conf.d/90zarn-keep-no-packages"
if [ ! -e "$keep_no_packages" ]; then
  echo 'APT::Keep-Downloaded-Packages "false";' >"$keep_no_packages"
  rm -f "$root_dir"/var/cache/apt/archives/*.deb
fi
# The root trusts the certificate authorities this machine's administrator
# added (a proxy's, say), as the host does. A new root has no ca-certificates
# yet: its installation then takes them from the root's own folder.
local_cas=(/usr/local/share/ca-certificates/*.crt)
if [ -e "${local_cas[0]}" ] &&
   ! cmp -s <(cat "${local_cas[@]}") <(cat "$root_dir"/usr/local/share/ca-certificates/*.crt 2>/dev/null); then
  mkdir -p "$root_dir/usr/local/share/ca-certificates"
  rm -f "$root_dir"/usr/local/share/ca-certificates/*.crt
  cp "${local_cas[@]}" "$root_dir/usr/local/share/ca-certificates/"
  if [ -x "$root_dir/usr/sbin/update-ca-certificates" ]; then
    chroot "$root_dir" update-ca-certificates >/dev/null 2>&1 || true
  fi
fi

environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM="${TERM:-dumb}")
while IFS='=' read -r name value; do
  case "$name" in ZARN_*|CI|CMAKE_BUILD_PARALLEL_LEVEL|NODE_EXTRA_CA_CERTS) environment+=("$name=$value") ;; esac
done < <(env)
exec chroot "$root_dir" /usr/bin/env -i "${environment[@]}" bash -c 'cd "$1" && shift && exec "$@"' bash "$clone" "$@"
