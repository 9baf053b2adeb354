# Sourced by run.sh: the readers stage.
#
# readers: where a run's time goes, table by table, and what more cores would give on paper.
# Each table of bench_all is read alone on one connection, BENCH_READERS_RUNS rounds (default
# BENCH_RUNS), alternating: the floor (dump_floor: read and discard) and tarvix-dump --tables T
# (the script written), each with its wall time, our CPU time and the server's (mariadbd's
# /proc stat before and after). From the medians, a model of the run on c cores with a local
# server and the readers the run chooses there (two for every three cores):
#   wall >= sum(S) / r      the server's threads, one per reader (ranges spread a table)
#   wall >= sum(C) / r      ours
#   wall >= sum(S + C) / c  the cores, shared
#   wall >= max(S, C) of a table read whole (too small to split into key ranges)
# where S and C are a table's server and client CPU seconds on one connection. The model leaves
# out what more connections cost each other (locks, caches, the scheduler), so it is a ceiling
# of the gain, checked against the measured two-reader run of the threads stage on this machine.

stage_readers() {
  local read_runs=${BENCH_READERS_RUNS:-$runs} table round k variant line out s0 s1 results
  local variants=(floor lib)
  need_server
  need_scratch
  make_bench_all
  results=$scratch/readers-results
  : > "$results"
  say "readers: each table of bench_all alone, $read_runs rounds of ${variants[*]}"
  for table in erp_rows narrow_rows blob_rows; do
    run_variant floor bench_all "$table" "$scratch/warm" > /dev/null
    for ((round = 0; round < read_runs; round++)); do
      for ((k = 0; k < ${#variants[@]}; k++)); do
        variant=${variants[(k + round) % ${#variants[@]}]}
        out=$scratch/$table.$variant.sql
        rm -f "$out"
        s0=$(server_cpu)
        line=$(run_variant "$variant" bench_all "$table" "$out")
        s1=$(server_cpu)
        [ "$(field status "$line")" = 0 ] || { echo "readers $table $variant FAILED: $line" >&2; return 1; }
        printf 'run %d  %-12s %-6s %s server_cpu_s=%s\n' $((round + 1)) "$table" "$variant" "$line" \
          "$(awk -v a="$s0" -v b="$s1" 'BEGIN { print b - a }')"
        echo "$table $variant $(field wall_s "$line") $(field cpu_s "$line") $(field rss_kb "$line") $(stat -c %s "$out")" \
          "$(awk -v a="$s0" -v b="$s1" 'BEGIN { print b - a }')" >> "$results"
        rm -f "$out"
      done
    done
  done
  rm -f "$scratch/warm"
  # Whether the run splits a table: its data as the catalogue estimates it, against the 16 MiB
  # of a key range (run/KeyRanges.h), at least two ranges.
  sql -e "SELECT TABLE_NAME, DATA_LENGTH FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'bench_all'" > "$scratch/sizes"
  say "readers: medians of $read_runs rounds per table, and the model for 2, 4 and 8 cores (local server)"
  medians "$results" > "$scratch/readers-medians"
  python3 - "$scratch/readers-medians" "$scratch/sizes" <<'PY' | tee "$scratch/readers-table"
import sys
m = {}
for line in open(sys.argv[1]):
    t, v, wall, cpu, rss, size, n, srv = line.split()
    m[(t, v)] = (float(wall), float(cpu), float(srv))
split = {t: int(d) // (16 << 20) >= 2 for t, d in (l.split() for l in open(sys.argv[2]))}
tables = [t for t in ("erp_rows", "narrow_rows", "blob_rows") if (t, "lib") in m]
print("%-12s %8s %8s %8s %8s %8s  %s" % ("table", "floor s", "ours s", "/floor", "our CPU", "server", "split"))
for t in tables:
    fw, _, _ = m[(t, "floor")]
    w, c, s = m[(t, "lib")]
    print("%-12s %8.3f %8.3f %8.3f %8.3f %8.3f  %s" % (t, fw, w, w / fw, c, s, "yes" if split.get(t) else "no"))
S = sum(m[(t, "lib")][2] for t in tables)
C = sum(m[(t, "lib")][1] for t in tables)
W = sum(m[(t, "lib")][0] for t in tables)
whole = max([max(m[(t, "lib")][2], m[(t, "lib")][1]) for t in tables if not split.get(t)] or [0])
print("sum: ours %.3f s on one connection, our CPU %.3f s, the server's %.3f s" % (W, C, S))
# The readers the run chooses (two for every three cores), and two forced on two cores.
for cores, r in ((2, 1), (2, 2), (4, 2), (8, 5)):
    one = max(S, C, (S + C) / cores, whole)
    model = max(S / r, C / r, (S + C) / cores, whole)
    print("%d cores, %d reader(s): model %.3f s; one reader %.3f s; gain at most %.2fx" % (cores, r, model, one, one / model))
PY
  while read -r line; do report "readers $line"; done < "$scratch/readers-table"
}
