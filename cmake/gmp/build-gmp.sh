#!/usr/bin/env bash
# Builds GMP as a static library for a given host from Debian's source
# package, pinned to one version and checked before it is unpacked:
#
#   cmake/gmp/build-gmp.sh HOST PREFIX
#
# HOST is a GNU triple (x86_64-w64-mingw32 for 64-bit Windows, or this
# machine's own, e.g. x86_64-linux-gnu); the library, its headers and its
# pkg-config files are installed under PREFIX. Runs as root on a Debian
# bookworm machine; installs the tools it needs when they are missing. Does
# nothing when PREFIX already holds this version built for HOST.
#
# The source package comes through an apt configuration of this script's own
# (its sources list, lists and cache live in PREFIX's work folder), so the
# machine's apt setup and package lists stay as they are.
#
# After the source is verified and unpacked, fat-cpu-detection.patch (beside
# this script) changes how the fat build picks its code for the CPU it runs
# on: GMP 6.2.1 knows Intel models up to Kaby Lake and AMD families up to
# 0x19 and gives any other its generic x86-64 code, about 10% slower in its
# basic operations. With the patch an Intel family-6 model it does not know
# takes the Broadwell/Skylake code (mulx, adcx, adox) where the CPU has BMI2
# and ADX, or Haswell's (mulx) with BMI2 alone, and AMD families from 0x1a
# the zen code where the CPU has both; BMI2 and ADX are read from cpuid leaf
# 7 once, for all models (6.2.1 read BMI2 for Broadwell and Skylake from the
# wrong leaf, so those fell back to Sandy Bridge's code). The stamp names the
# patch's checksum, so that a build made without it, or with another one, is
# made again.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 HOST PREFIX" >&2
  exit 2
fi
host=$1
mkdir -p "$2"
prefix=$(cd "$2" && pwd)

version=2:6.2.1+dfsg1-1.1
dsc=gmp_6.2.1+dfsg1-1.1.dsc
dsc_sha256=2831ed4f83bc3304c2403474b335652ab2dc507cd517de44414d9142171748f0
patch_file=$(cd "$(dirname "$0")" && pwd)/fat-cpu-detection.patch
patch_sum=$(sha256sum "$patch_file" | cut -c1-16)
stamp="$prefix/.built-$host-${version//:/_}-$patch_sum"

if [ -f "$stamp" ] && [ -f "$prefix/lib/libgmp.a" ] && [ -f "$prefix/include/gmp.h" ]; then
  echo "GMP $version for $host already in $prefix"
  exit 0
fi

# Tools: apt's source download and dpkg-source, the autotools (Debian's
# patch changes configure.ac, so configure is made again), and a compiler
# for the host.
tools=(dpkg-dev autoconf automake libtool m4 make patch)
case $host in
  x86_64-w64-mingw32) tools+=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix) ;;
  *) tools+=(gcc g++) ;;
esac
missing=()
for p in "${tools[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -q && apt-get install -y -q -o DPkg::Lock::Timeout=900 "${missing[@]}"
fi

work="$prefix/work"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/download"

# The Debian archive and keyring of the machine's own binary entry.
mirror=http://deb.debian.org/debian
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }' "$f")
  if [ -n "$uri" ]; then
    mirror=$uri
    key=$(awk '/^Signed-By:/ { print $2; exit }' "$f")
    [ -n "$key" ] && keyring=$key
    break
  fi
done
echo "deb-src [signed-by=$keyring] $mirror bookworm main" > "$work/apt/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=-"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
             -o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" update -q
(cd "$work/download" && apt-get "${apt_options[@]}" source --download-only "gmp=$version")

echo "$dsc_sha256  $work/download/$dsc" | sha256sum -c -
# dpkg-source checks every file against the sizes and checksums in the .dsc.
dpkg-source -x "$work/download/$dsc" "$work/src"
patch -d "$work/src" -p1 --fuzz=0 --no-backup-if-mismatch < "$patch_file"

cd "$work/src"
autoreconf -fi >/dev/null
mkdir -p "$work/build"
cd "$work/build"
cc=$host-gcc
cxx=$host-g++
if command -v "$host-gcc-posix" >/dev/null; then cc=$host-gcc-posix; cxx=$host-g++-posix; fi
../src/configure --host="$host" --prefix="$prefix" --enable-static --disable-shared --enable-fat \
  --enable-cxx CC="$cc" CXX="$cxx" >/dev/null
make -j"$(nproc)" >/dev/null
make install >/dev/null
cd "$prefix"
rm -rf "$work"
rm -f "$prefix"/.built-*
touch "$stamp"
echo "GMP $version for $host installed in $prefix"
