#!/usr/bin/env bash
# Builds the kernel of a PowerPC guest (qemu-system-ppc -M ppce500) from
# Debian's linux-source with the powerpc cross compiler, for one kind of core:
#   scripts/guest-kernel.sh CORE     CORE: e500mc or e500v2
# CORE's fragment, target/kernel/CORE.config, names on its first line the
# defconfig it changes ("# defconfig: NAME"); target/kernel/common.config
# applies to both. Each setting of the two is applied with the kernel's
# scripts/config, then olddefconfig; a setting that Kconfig did not keep
# fails the build, naming it.
# The kernel is kept under BUILD_ROOT/guest/kernel/ (BUILD_ROOT: DIAG_BUILD_ROOT,
# default build/), in a folder named after the source package's version
# and a hash of the fragments and of this script; it is built again only
# when one of them changes. Prints the stripped vmlinux's path.
# Needs scripts/deps.sh --guest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="$(realpath -m "${DIAG_BUILD_ROOT:-$root/build}")"
core="${1:-}"
fragment="$root/target/kernel/$core.config"
common="$root/target/kernel/common.config"
if [ -z "$core" ] || [ "$core" = common ] || [ ! -f "$fragment" ]; then
  echo "guest-kernel.sh: usage: guest-kernel.sh CORE (a fragment target/kernel/CORE.config: e500mc, e500v2)" >&2
  exit 2
fi
defconfig="$(sed -n '1s/^# defconfig: *\([A-Za-z0-9_]*\) *$/\1/p' "$fragment")"
if [ -z "$defconfig" ]; then
  echo "guest-kernel.sh: $fragment: its first line does not name a defconfig (# defconfig: NAME)" >&2
  exit 1
fi

tarball="$(ls /usr/src/linux-source-*.tar.xz 2>/dev/null | sort -V | tail -n 1)"
if [ -z "$tarball" ]; then
  echo "guest-kernel.sh: no /usr/src/linux-source-*.tar.xz: install it with scripts/deps.sh --guest" >&2
  exit 1
fi
package="$(dpkg-query -S "$tarball" | cut -d: -f1)"
version="$(dpkg-query -W -f='${Version}' "$package")"
hash="$(cat "$common" "$fragment" "${BASH_SOURCE[0]}" | sha256sum | cut -c1-16)"
cache="$build_root/guest/kernel"
out="$cache/$core-$version-$hash"
if [ -f "$out/vmlinux" ]; then
  echo "$out/vmlinux"
  exit 0
fi

cross=powerpc-linux-gnu-
src="$cache/src-$version"
if [ ! -f "$src/.extracted" ]; then
  echo "guest-kernel.sh: unpacking $(basename "$tarball") ($package $version)" >&2
  rm -rf "$src" && mkdir -p "$src"
  tar -xf "$tarball" -C "$src" --strip-components=1
  touch "$src/.extracted"
fi

obj="$out.obj"
rm -rf "$obj" "$out"
mkdir -p "$obj"
make_k() { make -s -C "$src" O="$obj" ARCH=powerpc CROSS_COMPILE="$cross" "$@"; }
echo "guest-kernel.sh: $core: $defconfig with $(basename "$common") and $(basename "$fragment")" >&2
make_k "$defconfig" >&2

# "CONFIG_X=y", "CONFIG_X=value" or "# CONFIG_X is not set", one a line.
settings() { grep -hE '^(CONFIG_[A-Z0-9_]+=|# CONFIG_[A-Z0-9_]+ is not set)' "$common" "$fragment"; }
args=()
while read -r line; do
  case "$line" in
    "# CONFIG_"*) name="${line#\# CONFIG_}"; args+=(--disable "${name%% *}") ;;
    *=y) name="${line%%=*}"; args+=(--enable "${name#CONFIG_}") ;;
    *) name="${line%%=*}"; args+=(--set-val "${name#CONFIG_}" "${line#*=}") ;;
  esac
done < <(settings)
"$src/scripts/config" --file "$obj/.config" "${args[@]}"
make_k olddefconfig >&2
dropped=0
while read -r line; do
  case "$line" in
    "# CONFIG_"*)
      name="${line#\# }"; name="${name%% *}"
      if grep -q "^$name=" "$obj/.config"; then
        echo "guest-kernel.sh: $core: $name is still set ($(grep "^$name=" "$obj/.config"))" >&2
        dropped=1
      fi ;;
    *)
      if ! grep -qxF "$line" "$obj/.config"; then
        echo "guest-kernel.sh: $core: Kconfig did not keep $line" >&2
        dropped=1
      fi ;;
  esac
done < <(settings)
[ $dropped -eq 0 ] || exit 1

start=$(date +%s)
make_k -j "$(nproc)" vmlinux >&2
mkdir -p "$out.new"
"${cross}strip" -o "$out.new/vmlinux" "$obj/vmlinux"
cp "$obj/.config" "$out.new/config"
rm -rf "$obj"
mv "$out.new" "$out"
echo "guest-kernel.sh: $core: built in $(( $(date +%s) - start ))s, $(du -k "$out/vmlinux" | cut -f1) KiB" >&2
echo "$out/vmlinux"
