# Sourced by run.sh: the compress and bigrow stages.
#
# compress: bench_all (see make_bench_all), BENCH_COMPRESS_RUNS (default BENCH_RUNS) rounds,
# alternating, each timed by timeit, with the bytes left on disk:
#   plain        tarvix-dump --all
#   zst          tarvix-dump --all --compress
#   mydumper-gz  mydumper -t 2 -r 250000 --complete-insert --compress (its own compressor)
#   restore-sql / restore-zst   tarvix-restore --threads 2 of the first round's plain and
#                compressed run folders into empty copies of the tables
# The first round checks that every .sql.zst decompresses (zstd -dc) to the plain script.
#
# bigrow: three rows each holding a 64 MiB blob and 60 MiB of text (bench_big.grandes); the
# peak memory of tarvix-dump --all in both modes, plain and compressed, against mariadb-dump.
# Asserted here: library mode under the largest row + 64 MiB (the client library holds the
# whole row), direct mode reported against 64 MiB.

stage_compress() {
  local compress_runs=${BENCH_COMPRESS_RUNS:-$runs} variants=(plain zst mydumper-gz) round k variant line dir results
  local target=bench_all_restore t
  need_server
  need_scratch
  command -v mydumper > /dev/null || { sudo apt-get install -y --no-install-recommends mydumper > /dev/null; }
  say "compress: bench_all, $compress_runs rounds of ${variants[*]}, alternating"
  make_bench_all
  results=$scratch/results-compress
  : > "$results"
  local conn=(--host "$TARVIX_TEST_HOST" --port "$TARVIX_TEST_PORT" --user root --password "$password")
  run_variant floor bench_all erp_rows "$scratch/warm" > /dev/null
  for ((round = 0; round < compress_runs; round++)); do
    for ((k = 0; k < ${#variants[@]}; k++)); do
      variant=${variants[(k + round) % ${#variants[@]}]}
      dir=$scratch/compress-$variant
      rm -rf "$dir"
      mkdir -p "$dir"
      case "$variant" in
        plain) line=$("$build/bench/timeit" --out /dev/null -- "$build/tools/tarvix-dump" "${conn[@]}" \
                 --database bench_all --all --output-dir "$dir") ;;
        zst) line=$("$build/bench/timeit" --out /dev/null -- "$build/tools/tarvix-dump" "${conn[@]}" \
               --database bench_all --all --compress --output-dir "$dir") ;;
        mydumper-gz) line=$("$build/bench/timeit" -- mydumper -h "$TARVIX_TEST_HOST" -P "$TARVIX_TEST_PORT" -u root \
                       -p "$password" -B bench_all -t 2 -r 250000 --complete-insert --compress -o "$dir" 2> /dev/null) ;;
      esac
      [ "$(field status "$line")" = 0 ] || { echo "run $((round + 1)) $variant FAILED: $line" >&2; return 1; }
      printf 'run %d  %-12s %s  %s bytes\n' $((round + 1)) "$variant" "$line" "$(du -sb "$dir" | cut -f1)"
      echo "compress $variant $(field wall_s "$line") $(field cpu_s "$line") $(field rss_kb "$line") $(du -sb "$dir" | cut -f1)" >> "$results"
      if [ "$round" = 0 ] && [ "$variant" != mydumper-gz ]; then mv "$dir" "$scratch/keep-$variant"; else rm -rf "$dir"; fi
    done
    if [ "$round" = 0 ]; then
      local plain zst f
      plain=$(echo "$scratch"/keep-plain/*/) zst=$(echo "$scratch"/keep-zst/*/)
      for f in "$plain"*.sql; do
        zstd -q -dc "$zst$(basename "$f").zst" | cmp -s - "$f" ||
          { echo "MISMATCH: $(basename "$f").zst does not decompress to the plain script" >&2; report "compress MISMATCH"; }
      done
    fi
  done
  say "compress: restore of the first round's folders, $compress_runs rounds"
  sql -e "DROP DATABASE IF EXISTS $target; CREATE DATABASE $target CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"
  for t in erp_rows narrow_rows blob_rows; do sql -e "CREATE TABLE $target.$t LIKE bench_all.$t"; done
  for ((round = 0; round < compress_runs; round++)); do
    for variant in plain zst; do
      for t in erp_rows narrow_rows blob_rows; do sql -e "TRUNCATE TABLE $target.$t"; done
      line=$("$build/bench/timeit" --out /dev/null -- "$build/tools/restore/tarvix-restore" "${conn[@]}" \
        --database "$target" --threads 2 "$(echo "$scratch/keep-$variant"/*/)")
      [ "$(field status "$line")" = 0 ] || { echo "restore-$variant FAILED: $line" >&2; return 1; }
      printf 'run %d  restore-%-4s %s\n' $((round + 1)) "$variant" "$line"
      echo "compress restore-$variant $(field wall_s "$line") $(field cpu_s "$line") $(field rss_kb "$line") 0" >> "$results"
    done
  done
  sql -e "DROP DATABASE IF EXISTS $target"
  rm -rf "$scratch"/compress-* "$scratch"/keep-*
  say "compress: medians of $compress_runs rounds (wall s, client CPU s, peak RSS MiB, bytes on disk)"
  medians "$results" | awk '
    { v[NR] = $2; w[$2] = $3; c[$2] = $4; r[$2] = $5; b[$2] = $6 }
    END { for (i = 1; i <= NR; i++) { n = v[i]
            base = (n ~ /^restore/ ? w["restore-plain"] : w["plain"])
            printf "%-14s wall %7.3f  cpu %7.3f  rss %6.1f  bytes %12d  /plain %.3f\n", n, w[n], c[n], r[n] / 1024,
                   b[n], w[n] / base } }' | tee "$scratch/compress-table"
  while read -r line; do report "compress $line"; done < "$scratch/compress-table"
}

stage_bigrow() {
  local mode line dir rss limit results largest
  need_server
  need_scratch
  say "bigrow: three rows of a 64 MiB blob and 60 MiB of text"
  # The server must take and send rows this large.
  sql -e "SET GLOBAL max_allowed_packet = 1073741824"
  sql -e "CREATE DATABASE IF NOT EXISTS bench_big"
  if [ "$(sql -e "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'bench_big' AND TABLE_NAME = 'grandes'")" = 0 ] ||
     [ "$(sql -e "SELECT COUNT(*) FROM bench_big.grandes")" != 3 ]; then
    sql bench_big -e "DROP TABLE IF EXISTS grandes;
      CREATE TABLE grandes (id INT PRIMARY KEY, b LONGBLOB, t LONGTEXT) ENGINE=InnoDB;
      INSERT INTO grandes SELECT seq, REPEAT(UNHEX(SHA2(seq, 512)), 1048576), REPEAT('texto com \\\\ e '' ', 3932160)
        FROM seq_1_to_3"
  fi
  largest=$(sql -e "SELECT MAX(LENGTH(b) + LENGTH(t)) DIV 1024 FROM bench_big.grandes")
  results=$scratch/bigrow-results
  : > "$results"
  local conn=(--host "$TARVIX_TEST_HOST" --port "$TARVIX_TEST_PORT" --user root --password "$password")
  for mode in lib lib-zst direct direct-zst mariadb-dump; do
    dir=$scratch/bigrow-$mode
    rm -rf "$dir"
    mkdir -p "$dir"
    case "$mode" in
      lib) line=$("$build/bench/timeit" --out /dev/null -- "$build/tools/tarvix-dump" "${conn[@]}" --database bench_big --all --output-dir "$dir") ;;
      lib-zst) line=$("$build/bench/timeit" --out /dev/null -- "$build/tools/tarvix-dump" "${conn[@]}" --database bench_big --all --compress --output-dir "$dir") ;;
      direct) line=$("$build/bench/timeit" --out /dev/null -- "$build/tools/tarvix-dump" "${conn[@]}" --database bench_big --all --direct --output-dir "$dir") ;;
      direct-zst) line=$("$build/bench/timeit" --out /dev/null -- "$build/tools/tarvix-dump" "${conn[@]}" --database bench_big --all --direct --compress --output-dir "$dir") ;;
      mariadb-dump) line=$("$build/bench/timeit" --out "$dir/grandes.sql" -- mariadb-dump --no-defaults -h"$TARVIX_TEST_HOST" \
                      -P"$TARVIX_TEST_PORT" -uroot -p"$password" --max-allowed-packet=1G --no-create-info --skip-extended-insert \
                      --complete-insert --skip-add-locks --skip-disable-keys --skip-comments --skip-tz-utc --quick bench_big grandes) ;;
    esac
    [ "$(field status "$line")" = 0 ] || { echo "bigrow $mode FAILED: $line" >&2; return 1; }
    rss=$(field rss_kb "$line")
    case "$mode" in
      lib*) limit=$((largest + 65536)) ;;
      direct*) limit=65536 ;;
      *) limit=0 ;;
    esac
    local verdict=""
    [ "$limit" = 0 ] || { [ "$rss" -le "$limit" ] && verdict="under $((limit / 1024)) MiB: PASS" || verdict="over $((limit / 1024)) MiB: FAIL"; }
    printf '%-13s wall %7.3f  peak %7.1f MiB  %s\n' "$mode" "$(field wall_s "$line")" "$(awk -v r="$rss" 'BEGIN { print r / 1024 }')" "$verdict" |
      tee -a "$results"
    rm -rf "$dir"
  done
  echo "largest row $((largest / 1024)) MiB"
  while read -r line; do report "bigrow $line"; done < "$results"
  report "bigrow largest row $((largest / 1024)) MiB"
}
