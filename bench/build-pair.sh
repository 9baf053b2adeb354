#!/usr/bin/env bash
# Two builds of tarvix-dump against each other, in paired runs: each round runs the old and the
# new build one after the other (the first of the pair alternating) on the same table and mode,
# and the ratio of the pair's wall times is taken; the medians of those ratios are reported,
# which a machine shared with other work disturbs far less than the medians of the times.
#   bench/build-pair.sh OLD_BUILD [RUNS]     default 9 rounds
# OLD_BUILD is a build folder of the tree as it was (e.g. a worktree of main built with
# -DTARVIX_BUILD_BENCH=ON); the new build is BENCH_BUILD (default build). The first round checks
# that both builds write the same bytes.
# Environment: TARVIX_TEST_HOST/PORT (the server holding bench/make-data.sh's data), BENCH_DB
# (default bench), BENCH_TABLES (default "erp_rows narrow_rows blob_rows"), BENCH_MODES (default
# "direct lib"), BENCH_OUT (scratch folder's parent, default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
old=${1:?usage: bench/build-pair.sh OLD_BUILD [RUNS]}
runs=${2:-9}
new=${BENCH_BUILD:-build}
db=${BENCH_DB:-bench}
read -r -a tables <<< "${BENCH_TABLES:-erp_rows narrow_rows blob_rows}"
read -r -a modes <<< "${BENCH_MODES:-direct lib}"
port=${TARVIX_TEST_PORT:?TARVIX_TEST_PORT is not set}
host=${TARVIX_TEST_HOST:-127.0.0.1}
for b in "$old" "$new"; do
  [ -x "$b/tools/tarvix-dump" ] && [ -x "$b/bench/timeit" ] || { echo "build-pair: $b lacks tarvix-dump or timeit" >&2; exit 2; }
done
scratch=$(mktemp -d "${BENCH_OUT:-/tmp}/tarvix-pair.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
conn=(--host "$host" --port "$port" --user root --password vbr7463 --database "$db")

run() {  # run BUILD MODE TABLE OUT -> "wall cpu rss_kb"
  local flag=()
  [ "$2" = direct ] && flag=(--direct)
  local line
  line=$("$new/bench/timeit" -- "$1/tools/tarvix-dump" "${conn[@]}" --tables "$3" --output "$4" "${flag[@]}")
  case "$line" in *status=0*) ;; *) echo "FAILED $1 $2 $3: $line" >&2; exit 1 ;; esac
  echo "$(sed -n 's/.*wall_s=\([^ ]*\).*/\1/p' <<< "$line") $(sed -n 's/.*cpu_s=\([^ ]*\).*/\1/p' <<< "$line")" \
    "$(sed -n 's/.*rss_kb=\([^ ]*\).*/\1/p' <<< "$line")"
}

results=$scratch/results
for table in "${tables[@]}"; do
  run "$new" direct "$table" "$scratch/warm" > /dev/null  # buffer pool
  for ((round = 0; round < runs; round++)); do
    for mode in "${modes[@]}"; do
      order=(old new)
      [ $((round % 2)) = 1 ] && order=(new old)
      declare -A got=()
      for which in "${order[@]}"; do
        build=$old
        [ "$which" = new ] && build=$new
        out=$scratch/$which.sql
        rm -f "$out"
        got[$which]=$(run "$build" "$mode" "$table" "$out")
        # Removed at once (kept in the first round for the comparison), so that its dirty pages
        # are dropped rather than written back while the other build of the pair runs: that made
        # the second of every pair up to twice as slow.
        [ "$round" = 0 ] || rm -f "$out"
      done
      if [ "$round" = 0 ] && ! cmp -s "$scratch/old.sql" "$scratch/new.sql"; then
        echo "MISMATCH: $table $mode: the builds' scripts differ" >&2
        exit 1
      fi
      rm -f "$scratch/old.sql" "$scratch/new.sql"
      echo "$table $mode ${got[old]} ${got[new]}" | tee -a "$results"
      unset got
    done
  done
done
python3 - "$results" <<'PY'
import statistics, sys
g = {}
for line in open(sys.argv[1]):
    table, mode, ow, oc, orss, nw, nc, nrss = line.split()
    e = g.setdefault((table, mode), [[], [], [], []])
    e[0].append(float(nw) / float(ow)); e[1].append(float(nc) / float(oc))
    e[2].append(float(ow)); e[3].append((int(orss), int(nrss)))
print("%-12s %-7s %5s %12s %12s %12s %10s %10s" % ("table", "mode", "pairs", "wall new/old", "(min..max)",
      "CPU new/old", "old peak", "new peak"))
for (table, mode), (w, c, ow, rss) in g.items():
    print("%-12s %-7s %5d %12.3f %12s %12.3f %8.1fMB %8.1fMB" % (table, mode, len(w), statistics.median(w),
          "%.2f..%.2f" % (min(w), max(w)), statistics.median(c), max(r[0] for r in rss) / 1024,
          max(r[1] for r in rss) / 1024))
PY
