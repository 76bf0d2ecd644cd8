#!/usr/bin/env bash
# Builds a static PowerPC strace for the test guest (scripts/guest.sh) from
# Debian's strace source package, with the powerpc cross compiler: the
# e2e fault walk runs it against the programs' own 32-bit PowerPC calls.
#   scripts/guest-strace.sh        prints the program's path
# The source comes through apt-get source with a sources list of this
# script's own (deb-src of the system's Debian suite), kept under
# BUILD_ROOT/guest/apt: the system's apt configuration is left as it is.
# The program is kept under BUILD_ROOT/guest/strace/ (BUILD_ROOT:
# DIAG_BUILD_ROOT, default build/) by the source package's version and a
# hash of this script, and built again only when one of them changes.
# Needs scripts/deps.sh --cross --guest (dpkg-dev unpacks the source).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="$(realpath -m "${DIAG_BUILD_ROOT:-$root/build}")"
work="$build_root/guest"
apt="$work/apt"
# The suite of the system's own Debian sources.
suite="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
if [ -z "$suite" ]; then
  echo "guest-strace.sh: /etc/os-release names no Debian suite" >&2
  exit 1
fi
mkdir -p "$apt/lists/partial"
echo "deb-src http://deb.debian.org/debian $suite main" > "$apt/sources.list"
apt_opts=(-q -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o Dir::State::Lists="$apt/lists" -o APT::Sandbox::User=root)
# The source index, fetched once a day at most.
if [ -z "$(find "$apt/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null)" ]; then
  apt-get "${apt_opts[@]}" update >&2
fi
version="$(apt-cache "${apt_opts[@]}" showsrc strace | sed -n 's/^Version: //p' | sort -V | tail -n 1)"
if [ -z "$version" ]; then
  echo "guest-strace.sh: no strace source package in $suite" >&2
  exit 1
fi
hash="$(sha256sum < "${BASH_SOURCE[0]}" | cut -c1-16)"
out="$work/strace/$version-$hash"
if [ -x "$out/strace" ]; then
  echo "$out/strace"
  exit 0
fi
tmp="$out.tmp"
rm -rf "$tmp" "$out"
mkdir -p "$tmp/src"
start=$(date +%s)
(cd "$tmp/src" && apt-get "${apt_opts[@]}" source --download-only "strace=$version" >&2 &&
  dpkg-source -x --no-check ./*.dsc tree >&2)
mkdir -p "$tmp/obj"
(cd "$tmp/obj" &&
  "$tmp/src/tree/configure" --host=powerpc-linux-gnu --enable-mpers=no --without-libunwind \
    --without-libdw --without-libselinux --disable-gcc-Werror LDFLAGS=-static >"$tmp/configure.log" 2>&1 ||
  { tail -n 20 "$tmp/configure.log" >&2; exit 1; })
make -s -C "$tmp/obj/src" -j "$(nproc)" >"$tmp/make.log" 2>&1 ||
  { tail -n 20 "$tmp/make.log" >&2; exit 1; }
mkdir -p "$out"
powerpc-linux-gnu-strip -o "$out/strace" "$tmp/obj/src/strace"
rm -rf "$tmp"
echo "guest-strace.sh: strace $version built in $(( $(date +%s) - start ))s" >&2
echo "$out/strace"
