#!/usr/bin/env bash
# Runs a command with Debian 12's own Node (first in PATH as `node`), whatever Node the machine
# has installed, so that the page's tools are checked on the oldest Node they must run on.
#
#   tools/debian-node.sh CACHE-DIR COMMAND [ARG...]
#
# The packages (nodejs, its libnode and the Node modules Debian keeps outside the binary) are
# fetched once with `apt-get download` and unpacked into CACHE-DIR; nothing is installed. Debian's
# Node loads those modules from /usr/share/nodejs, so the command runs in a private mount
# namespace where the unpacked /usr/share lies over the real one; the machine sees no change.
set -euo pipefail

cache=${1:?cache folder}
shift
[ $# -gt 0 ] || { echo "usage: $0 CACHE-DIR COMMAND [ARG...]" >&2; exit 2; }
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# Debian's version of nodejs: the newest one not built by a third-party repository.
debian_version() {
  apt-cache madison nodejs 2>/dev/null | awk -F' *[|] *' '$2 !~ /nodesource|nsolid/ { print $2; exit }'
}
version=$(debian_version)
if [ -z "$version" ]; then  # a machine whose package lists were never fetched
  if [ "$(id -u)" = 0 ]; then apt-get update -qq; else sudo apt-get update -qq; fi
  version=$(debian_version)
fi
if [ -z "$version" ]; then
  echo "$0: apt knows no Debian nodejs package (is a Debian 12 source in /etc/apt/sources.list?)." >&2
  exit 1
fi
root=$cache/$version

if [ ! -x "$root/usr/bin/node" ]; then
  libnode=$(apt-cache show "nodejs=$version" | sed -n 's/^Depends:.*\(libnode[0-9]*\) (= [^)]*).*/\1/p' | head -1)
  modules=$(apt-cache show "$libnode=$version" | sed -n 's/^Depends: //p' | head -1 | tr ',' '\n' |
    sed -n 's/^ *\(node-[a-z0-9-]*\).*/\1/p')
  download=$cache/download
  rm -rf "$download" "$root.tmp" && mkdir -p "$download"
  # apt's download user may not write here; apt then downloads as the caller and says so.
  (cd "$download" && apt-get download -qq "nodejs=$version" "$libnode=$version" $modules 2>&1 |
    { grep -v "unsandboxed" || true; })
  ls "$download"/nodejs_*.deb >/dev/null 2>&1 || { echo "$0: could not download nodejs $version" >&2; exit 1; }
  for deb in "$download"/*.deb; do dpkg-deb -x "$deb" "$root.tmp"; done
  mv "$root.tmp" "$root"
  rm -rf "$download"
fi

# A user namespace gives the mount namespace to callers who are not root.
if [ "$(id -u)" = 0 ]; then ns=(unshare --mount); else ns=(unshare --mount --map-root-user); fi
exec "${ns[@]}" sh -c '
  root=$1; shift
  mount -t overlay overlay -o "lowerdir=$root/usr/share:/usr/share" /usr/share || exit 1
  export PATH="$root/usr/bin:$PATH" LD_LIBRARY_PATH="$root/usr/lib/$(uname -m)-linux-gnu${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  exec "$@"' sh "$root" "$@"
