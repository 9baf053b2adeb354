# Sourced by run.sh: the restore stage.
#
# Restores the whole database $database into empty copies of its tables, median of
# BENCH_RESTORE_RUNS (default 3) runs each, alternating:
#   tarvix    tarvix-restore --threads 2 of a tarvix-dump --all run folder (its manifest's
#             SHA-256 check is timed too)
#   myloader  myloader -t 2 of mydumper -t 2 -r 250000 --complete-insert --no-schemas files
# and one table (BENCH_RESTORE_TABLE, default erp_rows) from the same run folder:
#   tarvix-one      tarvix-restore --threads 2 of its script
#   mariadb         mariadb < script (one transaction per line, as the server's default)
#   mariadb-one-tx  ( echo "SET autocommit=0;"; cat script; echo "COMMIT;" ) | mariadb
# Every run is checked by the row counts of the copies.

restore_variant() {
  local variant=$1 target=$2 folder=$3 one=$4
  local conn=(--host "$TARVIX_TEST_HOST" --port "$TARVIX_TEST_PORT" --user root --password "$password")
  local client="mariadb --no-defaults --protocol=TCP -h$TARVIX_TEST_HOST -P$TARVIX_TEST_PORT -uroot -p$password"
  client+=" --default-character-set=utf8mb4 --max-allowed-packet=1G $target"
  case "$variant" in
    tarvix) "$build/bench/timeit" --out /dev/null -- "$build/tools/restore/tarvix-restore" "${conn[@]}" \
        --database "$target" --threads 2 "$folder" ;;
    myloader) "$build/bench/timeit" -- myloader -h "$TARVIX_TEST_HOST" -P "$TARVIX_TEST_PORT" -u root -p "$password" \
        -B "$target" -d "$scratch/mydumper" -t 2 ;;
    tarvix-one) "$build/bench/timeit" --out /dev/null -- "$build/tools/restore/tarvix-restore" "${conn[@]}" \
        --database "$target" --threads 2 "$folder/$one.sql" ;;
    mariadb) "$build/bench/timeit" -- bash -c "exec $client < \"\$0\"" "$folder/$one.sql" ;;
    mariadb-one-tx) "$build/bench/timeit" -- bash -c "( echo 'SET autocommit=0;'; cat \"\$0\"; echo 'COMMIT;' ) | $client" \
        "$folder/$one.sql" ;;
    *) echo "run.sh: unknown restore variant $variant" >&2; return 2 ;;
  esac
}

stage_restore() {
  local restore_runs=${BENCH_RESTORE_RUNS:-3} one=${BENCH_RESTORE_TABLE:-erp_rows}
  local target=${database}_restore results folder tables t line rc round k variant want have conn
  need_server
  need_scratch
  conn=(--host "$TARVIX_TEST_HOST" --port "$TARVIX_TEST_PORT" --user root --password "$password")
  if ! command -v myloader > /dev/null; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends mydumper > /dev/null
  fi

  say "restore: the backups of $database"
  rm -rf "$scratch/tarvix" "$scratch/mydumper"
  "$build/tools/tarvix-dump" "${conn[@]}" --database "$database" --all --output-dir "$scratch/tarvix" > /dev/null
  folder=$(echo "$scratch"/tarvix/*/)  # the run folder; beside it, the run log
  mydumper -h "$TARVIX_TEST_HOST" -P "$TARVIX_TEST_PORT" -u root -p "$password" -B "$database" -t 2 -r 250000 \
    --complete-insert --no-schemas -o "$scratch/mydumper"
  echo "run folder $(du -sb "$folder" | cut -f1) bytes, mydumper files $(du -sb "$scratch/mydumper" | cut -f1) bytes"

  tables=$(sql -e "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '$database'
                   AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME")
  sql -e "DROP DATABASE IF EXISTS \`$target\`; CREATE DATABASE \`$target\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"
  for t in $tables; do sql -e "CREATE TABLE \`$target\`.\`$t\` LIKE \`$database\`.\`$t\`"; done

  results=$scratch/restore-results
  : > "$results"
  restore_round() {  # KEY VARIANTS...: one timed run of each variant into emptied copies
    local key=$1 variants=("${@:2}")
    for ((k = 0; k < ${#variants[@]}; k++)); do
      variant=${variants[(k + round) % ${#variants[@]}]}
      for t in $tables; do sql -e "TRUNCATE TABLE \`$target\`.\`$t\`"; done
      rc=0
      line=$(restore_variant "$variant" "$target" "$folder" "$one") || rc=$?
      for t in $tables; do
        [ "$key" = whole ] || [ "$t" = "$one" ] || continue
        want=$(sql -e "SELECT COUNT(*) FROM \`$database\`.\`$t\`")
        have=$(sql -e "SELECT COUNT(*) FROM \`$target\`.\`$t\`")
        [ "$want" = "$have" ] || { echo "MISMATCH: $variant left $have of $want rows in $t" >&2; rc=1; }
      done
      if [ "$rc" != 0 ] || [ "$(field status "$line")" != 0 ]; then
        echo "run $((round + 1)) $variant FAILED: $line" >&2
        report "restore $key variant=$variant FAILED"
        continue
      fi
      printf 'run %d  %-15s %s\n' $((round + 1)) "$variant" "$line"
      echo "$key $variant $(field wall_s "$line") $(field cpu_s "$line") $(field rss_kb "$line") 0" >> "$results"
    done
  }
  for ((round = 0; round < restore_runs; round++)); do restore_round whole tarvix myloader; done
  say "restore: one table, $one"
  for ((round = 0; round < restore_runs; round++)); do restore_round "$one" tarvix-one mariadb mariadb-one-tx; done

  say "restore: medians of $restore_runs runs; ratio = median wall / median wall of myloader (whole) or mariadb (one table)"
  printf '%-12s %-15s %9s %7s %9s %10s\n' what variant "wall s" ratio "CPU s" "peak MiB"
  medians "$results" | awk '
    { key[NR] = $0; if ($2 == "myloader" || $2 == "mariadb") base[$1] = $3 }
    END { for (i = 1; i <= NR; i++) { split(key[i], f, " ")
            printf "%-12s %-15s %9.3f %7.3f %9.3f %10.1f\n", f[1], f[2], f[3],
                   (base[f[1]] > 0 ? f[3] / base[f[1]] : 0), f[4], f[5] / 1024 } }' |
    tee "$scratch/restore-table"
  while read -r w v s r c m; do
    report "restore $w variant=$v median_s=$s ratio=$r cpu_s=$c peak_rss_mib=$m"
  done < "$scratch/restore-table"
  sql -e "DROP DATABASE IF EXISTS \`$target\`"
  rm -rf "$scratch/tarvix" "$scratch/mydumper"
}
