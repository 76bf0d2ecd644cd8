#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
#   scripts/deps.sh            host build and tests (dpkg-dev: the host preset
#                              takes Debian's build flags from dpkg-buildflags,
#                              and the package its dependencies from dpkg-shlibdeps; strace: the store's fault walk)
#   scripts/deps.sh --cross    also the PowerPC cross toolchain and qemu-ppc
#   scripts/deps.sh --bench    also valgrind and xxd, for bench/callgrind.sh
#   scripts/deps.sh --render   also chromium, whose headless screenshot of
#                              diagnose --batch's HTML report a test measures
#   scripts/deps.sh --package  also lintian and man-db, which check the packages,
#                              and mandoc, which checks the manual pages
#   scripts/deps.sh --fuzz     also clang and its runtime with libFuzzer, for fuzz/
#   scripts/deps.sh --guest    also what scripts/guest.sh needs besides --cross:
#                              Debian's kernel source and what building it takes,
#                              qemu-system-ppc, and cpio for the initramfs
#                              (dpkg-dev, always there, unpacks strace's source)
set -euo pipefail

pkgs=(cmake make g++ dpkg-dev googletest nlohmann-json3-dev strace)
for arg in "$@"; do
  case "$arg" in
    --cross) pkgs+=(g++-powerpc-linux-gnu libc6-dev-powerpc-cross qemu-user) ;;
    --bench) pkgs+=(valgrind xxd) ;;
    --render) pkgs+=(chromium) ;;
    --package) pkgs+=(lintian man-db mandoc) ;;
    # libclang-rt-dev brings the default clang's compiler runtime, libFuzzer's included.
    --fuzz) pkgs+=(clang libclang-rt-dev) ;;
    --guest) pkgs+=(linux-source qemu-system-ppc bc bison flex cpio libssl-dev libelf-dev xz-utils) ;;
    -h|--help) sed -n '2,16s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "deps.sh: unknown argument: $arg" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps.sh: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "deps.sh: not root and no sudo; install as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
# Recommends are left out: qemu-user's would register binfmt handlers
# system-wide, and the build names qemu-ppc explicitly anyway.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
