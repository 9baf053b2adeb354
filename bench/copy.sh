#!/usr/bin/env bash
# A run folder copied to a folder destination, against cp: tarvix-copy plain, tarvix-copy
# encrypted, `cp -r` and `cp -r` followed by sync (tarvix-copy flushes each file to the device
# and reads it back), each a fresh copy into an empty destination, alternated, the median of
# BENCH_COPY_RUNS rounds (default 5); and each tool's peak memory (maximum resident set).
#   bench/copy.sh RUNFOLDER [DESTINATION_PARENT]
# RUNFOLDER: a run of tarvix-dump --all (for instance of the bench database: run.sh's dump
# stage, or tarvix-dump --all --output-dir). DESTINATION_PARENT (default: a new temporary
# folder) should be on the disk to measure; the copies are deleted after each round. Ends with
# the median of the rounds' paired ratios: encrypted/plain and plain/(cp + sync). BENCH_BUILD
# (default build/) picks the build to measure. BENCH_COPY_DISK_MBPS=N limits the disk of
# DESTINATION_PARENT to N MB/s, reads and writes, for the four copies (a pen drive or a share
# stands for the device's speed; needs root and the cgroup v1 blkio controller).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
run=${1:?bench/copy.sh RUNFOLDER [DESTINATION_PARENT]}
run=$(cd "$run" && pwd)
parent=${2:-$(mktemp -d)}
build=${BENCH_BUILD:-$root/build}
rounds=${BENCH_COPY_RUNS:-5}
copy="$build/tools/copy/tarvix-copy"
keys="$build/tools/keys/tarvix-keys"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# tarvix-copy takes the run from its chosen folder: a copy of the run's manifest and links to its
# scripts would change what is read, so the run is used where it is; its queue and log get lines.
"$keys" new "$work/key" > /dev/null
bytes=$(du -sb "$run" | cut -f1)

# The copies run inside a block-I/O group limited to the wanted speed, when one is asked for.
limited=()
if [ -n "${BENCH_COPY_DISK_MBPS:-}" ]; then
  group=/sys/fs/cgroup/blkio/tarvix-bench-copy-$$
  [ -d /sys/fs/cgroup/blkio ] || { echo "bench/copy.sh: BENCH_COPY_DISK_MBPS needs the cgroup v1 blkio controller" >&2; exit 2; }
  mkdir -p "$parent"
  device=$(findmnt -no MAJ:MIN --target "$parent" | tr -d ' ')
  mkdir "$group"
  trap 'rm -rf "$work"; rmdir "$group" 2> /dev/null || true' EXIT
  for way in read write; do
    echo "$device $((BENCH_COPY_DISK_MBPS * 1000000))" > "$group/blkio.throttle.${way}_bps_device"
  done
  limited=(sh -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$group")
fi

measure() {  # name round; prints seconds and peak KB
  # A new destination each round: one emptied after a whole copy would be taken for a drive
  # away from its mount point.
  local dest="$parent/dest-$1-$2"
  rm -rf "$dest"
  mkdir -p "$dest"
  sync
  local command
  case $1 in
    plain) command=("$copy" --copy-to "$dest" "$run") ;;
    sealed) command=("$copy" --copy-to "$dest" --public-key "$work/key.pub" "$run") ;;
    cp_only) command=(cp -r "$run" "$dest/") ;;
    cp_sync) command=(sh -c 'cp -r "$1" "$2/" && sync -f "$2"' sh "$run" "$dest") ;;
  esac
  if ! /usr/bin/time -o "$work/time" -f '%e %M' "${limited[@]}" "${command[@]}" > "$work/out" 2>&1; then
    echo "bench/copy.sh: $1 failed in round $2:" >&2
    cat "$work/out" >&2
    exit 1
  fi
  # A copy left waiting or failed ends with status 0 too (it stays queued): only "copied:" counts.
  if [[ $1 == plain || $1 == sealed ]] && ! grep -q '^copied:' "$work/out"; then
    echo "bench/copy.sh: $1 did not copy in round $2:" >&2
    cat "$work/out" >&2
    exit 1
  fi
  rm -rf "$dest"
  cat "$work/time"
}

declare -A times mem
for ((i = 0; i < rounds; i++)); do
  for name in plain sealed cp_only cp_sync; do
    read -r t m < <(measure "$name" "$i") || true
    [ -n "${t:-}" ] || exit 1  # measure said why
    times[$name]+="$t "
    mem[$name]=$m
  done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
printf 'run: %s, %s bytes, %s rounds\n' "$run" "$bytes" "$rounds"
for name in plain sealed cp_only cp_sync; do
  s=$(echo "${times[$name]}" | median)
  printf '%-8s median %6.2f s  %7.1f MB/s  peak %6d KB   (%s)\n' "$name" "$s" \
    "$(awk -v b="$bytes" -v s="$s" 'BEGIN { print (s > 0 ? b / s / 1e6 : 0) }')" "${mem[$name]}" "${times[$name]}"
done
# Each round's encrypted copy against its plain one, and the plain copy against cp + sync.
paired() {  # numerator denominator
  paste -d' ' <(echo "${times[$1]}" | tr ' ' '\n' | grep .) <(echo "${times[$2]}" | tr ' ' '\n' | grep .) |
    awk '{ printf "%.3f ", ($2 > 0 ? $1 / $2 : 0) }'
}
for pair in "sealed plain" "plain cp_sync"; do
  read -r a b <<< "$pair"
  r=$(paired "$a" "$b")
  printf '%s/%s paired median %.2f   (%s)\n' "$a" "$b" "$(echo "$r" | median)" "$r"
done
