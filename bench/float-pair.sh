#!/usr/bin/env bash
# The FLOAT table against its DECIMAL twin (bench/make-data.sh: float_rows, decimal_rows), whole
# processes timed by timeit, variants alternating within each round and the first one rotating.
#   bench/float-pair.sh [RUNS]        default 7
# Variants: the floor (dump_floor) and tarvix-dump --direct and through the client library, of
# each table. Each FLOAT variant's figure is the median, over the rounds, of its wall time over its
# DECIMAL twin's in the same round. With FLOAT_OLD=path/to/another/tarvix-dump, that build's dumps of float_rows run
# too, and the first round checks that both builds write the same bytes in both modes.
# Environment: TARVIX_TEST_HOST/PORT (the server holding the data), BENCH_DB (default bench),
# BENCH_BUILD (default build), BENCH_OUT (scratch folder's parent, default /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
db=${BENCH_DB:-bench}
build=${BENCH_BUILD:-build}
old=${FLOAT_OLD:-}
port=${TARVIX_TEST_PORT:?TARVIX_TEST_PORT is not set}
host=${TARVIX_TEST_HOST:-127.0.0.1}
scratch=$(mktemp -d "${BENCH_OUT:-/tmp}/tarvix-float.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
conn=(--host "$host" --port "$port" --user root --password vbr7463 --database "$db")

variants=(floor:decimal_rows floor:float_rows direct:decimal_rows direct:float_rows lib:decimal_rows lib:float_rows)
[ -z "$old" ] || variants+=(old-direct:float_rows old-lib:float_rows)

run() {  # run KIND TABLE OUT
  local t=$build/bench/timeit dump=$build/tools/tarvix-dump
  case "$1" in
    floor) "$t" --out "$3" -- "$build/bench/dump_floor" "${conn[@]}" --table "$2" ;;
    direct) "$t" -- "$dump" "${conn[@]}" --tables "$2" --output "$3" --direct ;;
    lib) "$t" -- "$dump" "${conn[@]}" --tables "$2" --output "$3" ;;
    old-direct) "$t" -- "$old" "${conn[@]}" --tables "$2" --output "$3" --direct ;;
    old-lib) "$t" -- "$old" "${conn[@]}" --tables "$2" --output "$3" ;;
  esac
}

"$build/bench/dump_floor" "${conn[@]}" --table float_rows > /dev/null  # buffer pool
"$build/bench/dump_floor" "${conn[@]}" --table decimal_rows > /dev/null
results=$scratch/results
for ((round = 0; round < runs; round++)); do
  for ((k = 0; k < ${#variants[@]}; k++)); do
    v=${variants[(k + round) % ${#variants[@]}]}
    kind=${v%%:*} table=${v#*:} out=$scratch/$kind.$table.sql
    rm -f "$out"
    line=$(run "$kind" "$table" "$out")
    case "$line" in *status=0*) ;; *) echo "FAILED $v: $line" >&2; exit 1 ;; esac
    wall=$(sed -n 's/.*wall_s=\([^ ]*\).*/\1/p' <<< "$line")
    cpu=$(sed -n 's/.*cpu_s=\([^ ]*\).*/\1/p' <<< "$line")
    echo "$round $v $wall $cpu $(stat -c %s "$out")" >> "$results"
    printf 'run %d %-22s %s\n' $((round + 1)) "$v" "$line"
    [ "$round" = 0 ] && [ "$kind" != floor ] || rm -f "$out"
  done
  if [ "$round" = 0 ]; then
    cmp "$scratch/direct.float_rows.sql" "$scratch/lib.float_rows.sql" || echo "MISMATCH: direct and lib differ"
    if [ -n "$old" ]; then
      cmp "$scratch/direct.float_rows.sql" "$scratch/old-direct.float_rows.sql" || echo "MISMATCH: direct differs from $old"
      cmp "$scratch/lib.float_rows.sql" "$scratch/old-lib.float_rows.sql" || echo "MISMATCH: lib differs from $old"
    fi
    rm -f "$scratch"/*.sql
  fi
done
python3 - "$results" <<'PY'
import statistics, sys
g, walls = {}, {}
for line in open(sys.argv[1]):
    rnd, v, wall, cpu, size = line.split()
    e = g.setdefault(v, [[], [], size]); e[0].append(float(wall)); e[1].append(float(cpu))
    walls[(rnd, v)] = float(wall)
rounds = sorted({r for r, _ in walls})
print("%-22s %8s %8s %12s %s" % ("variant", "wall s", "CPU s", "bytes", "to the decimal twin: median of the paired ratios (range)"))
for v, (w, c, size) in g.items():
    kind, table = v.split(":")
    twin = kind.replace("old-", "") + ":decimal_rows"
    ratios = sorted(walls[(r, v)] / walls[(r, twin)] for r in rounds if table == "float_rows" and (r, twin) in walls)
    print("%-22s %8.3f %8.3f %12s %s" % (v, statistics.median(w), statistics.median(c), size,
          "%.3f (%.2f-%.2f)" % (statistics.median(ratios), ratios[0], ratios[-1]) if ratios else ""))
PY
