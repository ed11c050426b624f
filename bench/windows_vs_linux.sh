#!/usr/bin/env bash
# The Windows program under Wine beside the Linux program, on the same digit
# counts in one run, alternating between the two:
#
#   bench/windows_vs_linux.sh [--repeat R] N...
#
# For each N prints the best wall time and the peak resident memory of each,
# the ratio Windows / Linux, and whether both pi.txt files hold the same
# digits; for 1,000,000 and 10,000,000 digits also whether the digits' SHA-256
# is pi's. Uses build/quarnel and build-windows/quarnel.exe (WINEPREFIX:
# build-windows/wine-prefix, as the tests make it) and GNU time. Wine's own
# server is started once, before the first run, and kept until the end: its
# start-up (most of a second) belongs to the emulation, not to the program,
# and would otherwise fall on whichever run finds it stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

repeat=1
if [ "${1:-}" = --repeat ]; then repeat=$2; shift 2; fi
[ $# -gt 0 ] || { echo "usage: $0 [--repeat R] N..." >&2; exit 2; }
[ -x /usr/bin/time ] || apt-get install -y -q time >/dev/null

linux=("$root/build/quarnel")
windows=(env WINEPREFIX="$root/build-windows/wine-prefix" WINEDEBUG=-all wine
         "$root/build-windows/quarnel.exe")

declare -A known_sum=(
  [1000000]=7806ee47461b49ef1f578e14461b2c83c09c6d7a9a914275da1d71e9cbbf7069
  [10000000]=c3d3dd4bd5d1051fd5995db983eb898ac0308189a20c46e80e5f67d5f415edf1)

work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-side-by-side.XXXXXX")
# A server already running for the prefix (another session's) is used as it
# is and left running.
if env WINEPREFIX="$root/build-windows/wine-prefix" wineserver -p 2>/dev/null; then
  trap 'rm -rf "$work"; env WINEPREFIX="$root/build-windows/wine-prefix" wineserver -k || true' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi

# Runs a program at N in folder $2; prints "seconds kilobytes".
measure() {
  local n=$1 dir=$2
  shift 2
  rm -f "$dir/pi.txt"
  (cd "$dir" && echo "$n" | /usr/bin/time -f '%e %M' -o time.txt "$@" >/dev/null)
  cat "$dir/time.txt"
}

digits_sum() { tail -n +3 "$1" | tr -d ' \r\n' | sha256sum | cut -d' ' -f1; }

printf '%10s %10s %9s %12s %9s %7s  %s\n' N "Linux s" "Linux MB" "Windows s" "Win MB" ratio digits
for n in "$@"; do
  mkdir -p "$work/linux" "$work/windows"
  best_l=1e9; best_w=1e9; mem_l=0; mem_w=0
  for ((r = 0; r < repeat; r++)); do
    read -r s kb < <(measure "$n" "$work/linux" "${linux[@]}")
    best_l=$(awk -v a="$s" -v b="$best_l" 'BEGIN { print (a < b ? a : b) }')
    ((kb > mem_l)) && mem_l=$kb
    read -r s kb < <(measure "$n" "$work/windows" "${windows[@]}")
    best_w=$(awk -v a="$s" -v b="$best_w" 'BEGIN { print (a < b ? a : b) }')
    ((kb > mem_w)) && mem_w=$kb
  done
  sum_l=$(digits_sum "$work/linux/pi.txt")
  sum_w=$(digits_sum "$work/windows/pi.txt")
  verdict=$([ "$sum_l" = "$sum_w" ] && echo "same" || echo "DIFFERENT")
  if [ -n "${known_sum[$n]:-}" ]; then
    verdict+=$([ "$sum_w" = "${known_sum[$n]}" ] && echo ", pi's" || echo ", NOT PI'S")
  fi
  printf '%10d %10.2f %9d %12.2f %9d %7.2f  %s\n' "$n" "$best_l" $((mem_l / 1024)) "$best_w" \
    $((mem_w / 1024)) "$(awk -v a="$best_w" -v b="$best_l" 'BEGIN { print a / b }')" "$verdict"
done
