# Sourced by run.sh: the restore stage.
#
# Three parts (BENCH_RESTORE_PARTS, default "whole create one"), each BENCH_RESTORE_RUNS
# (default 3) rounds whose variants alternate, medians:
# whole: the whole database $database into empty copies of its tables:
#   tarvix    tarvix-restore --threads 2 of a tarvix-dump --all run folder (its manifest's
#             SHA-256 check is timed too)
#   myloader  myloader -t 2 of mydumper -t 2 -r 250000 --complete-insert --no-schemas files
#   tarvix-LABEL for every LABEL=PATH of BENCH_RESTORE_BUILDS: the same with another build's
#             tarvix-restore (e.g. one without a change, to time the change)
# create: the same into a database that does not exist, structure included:
#   tarvix-create    tarvix-restore --create --threads 2 of the run folder
#   myloader-create  myloader -t 2 of mydumper -t 2 -r 250000 --complete-insert files with schemas
# one: one table (BENCH_RESTORE_TABLE, default erp_rows) from the same run folder:
#   tarvix-one      tarvix-restore --threads 2 of its script
#   mariadb         mariadb < script (one transaction per line, as the server's default)
#   mariadb-one-tx  ( echo "SET autocommit=0;"; cat script; echo "COMMIT;" ) | mariadb
# Every run is checked by the row counts of the copies.

# The tarvix-restore of a variant: ours, or the build BENCH_RESTORE_BUILDS names for its label.
restore_binary() {
  local variant=$1 pair
  [ "$variant" = tarvix ] && { echo "$build/tools/restore/tarvix-restore"; return; }
  for pair in ${BENCH_RESTORE_BUILDS:-}; do
    [ "tarvix-${pair%%=*}" = "$variant" ] && { echo "${pair#*=}"; return; }
  done
  return 1
}

restore_variant() {
  local variant=$1 target=$2 folder=$3 one=$4 binary
  local conn=(--host "$TARVIX_TEST_HOST" --port "$TARVIX_TEST_PORT" --user root --password "$password")
  local loader=(myloader -h "$TARVIX_TEST_HOST" -P "$TARVIX_TEST_PORT" -u root -p "$password" -t 2)
  local client="mariadb --no-defaults --protocol=TCP -h$TARVIX_TEST_HOST -P$TARVIX_TEST_PORT -uroot -p$password"
  client+=" --default-character-set=utf8mb4 --max-allowed-packet=1G $target"
  case "$variant" in
    myloader) "$build/bench/timeit" -- "${loader[@]}" -B "$target" -d "$scratch/mydumper" ;;
    tarvix-create) "$build/bench/timeit" --out /dev/null -- "$build/tools/restore/tarvix-restore" "${conn[@]}" \
        --database "$target" --threads 2 --create "$folder" ;;
    myloader-create) "$build/bench/timeit" -- "${loader[@]}" -B "$target" -d "$scratch/mydumper-schemas" ;;
    tarvix-one) "$build/bench/timeit" --out /dev/null -- "$build/tools/restore/tarvix-restore" "${conn[@]}" \
        --database "$target" --threads 2 "$folder/$one.sql" ;;
    mariadb) "$build/bench/timeit" -- bash -c "exec $client < \"\$0\"" "$folder/$one.sql" ;;
    mariadb-one-tx) "$build/bench/timeit" -- bash -c "( echo 'SET autocommit=0;'; cat \"\$0\"; echo 'COMMIT;' ) | $client" \
        "$folder/$one.sql" ;;
    tarvix*)
      binary=$(restore_binary "$variant") || { echo "run.sh: unknown restore variant $variant" >&2; return 2; }
      "$build/bench/timeit" --out /dev/null -- "$binary" "${conn[@]}" --database "$target" --threads 2 "$folder" ;;
    *) echo "run.sh: unknown restore variant $variant" >&2; return 2 ;;
  esac
}

stage_restore() {
  local restore_runs=${BENCH_RESTORE_RUNS:-3} one=${BENCH_RESTORE_TABLE:-erp_rows}
  local parts=" ${BENCH_RESTORE_PARTS:-whole create one} "
  local target=${database}_restore created=${database}_created results folder tables t line rc round k variant
  local want have conn whole=(tarvix myloader) pair
  need_server
  need_scratch
  conn=(--host "$TARVIX_TEST_HOST" --port "$TARVIX_TEST_PORT" --user root --password "$password")
  if ! command -v myloader > /dev/null; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends mydumper > /dev/null
  fi
  for pair in ${BENCH_RESTORE_BUILDS:-}; do
    [ -x "${pair#*=}" ] || { echo "run.sh: BENCH_RESTORE_BUILDS: ${pair#*=} is not a program" >&2; return 2; }
    whole+=("tarvix-${pair%%=*}")
  done

  say "restore: the backups of $database (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  rm -rf "$scratch/tarvix" "$scratch/mydumper" "$scratch/mydumper-schemas"
  "$build/tools/tarvix-dump" "${conn[@]}" --database "$database" --all --output-dir "$scratch/tarvix" > /dev/null
  folder=$(echo "$scratch"/tarvix/*/)  # the run folder; beside it, the run log
  mydumper -h "$TARVIX_TEST_HOST" -P "$TARVIX_TEST_PORT" -u root -p "$password" -B "$database" -t 2 -r 250000 \
    --complete-insert --no-schemas -o "$scratch/mydumper" 2> /dev/null
  [[ "$parts" != *" create "* ]] ||
    mydumper -h "$TARVIX_TEST_HOST" -P "$TARVIX_TEST_PORT" -u root -p "$password" -B "$database" -t 2 -r 250000 \
      --complete-insert -o "$scratch/mydumper-schemas" 2> /dev/null
  echo "run folder $(du -sb "$folder" | cut -f1) bytes, mydumper files $(du -sb "$scratch/mydumper" | cut -f1) bytes"

  tables=$(sql -e "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '$database'
                   AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME")
  sql -e "DROP DATABASE IF EXISTS \`$target\`; CREATE DATABASE \`$target\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"
  for t in $tables; do sql -e "CREATE TABLE \`$target\`.\`$t\` LIKE \`$database\`.\`$t\`"; done

  results=$scratch/restore-results
  : > "$results"
  restore_round() {  # KEY VARIANTS...: one timed run of each variant into emptied copies (or no database)
    local key=$1 variants=("${@:2}") into=$target
    [ "$key" != create ] || into=$created
    for ((k = 0; k < ${#variants[@]}; k++)); do
      variant=${variants[(k + round) % ${#variants[@]}]}
      if [ "$key" = create ]; then
        sql -e "DROP DATABASE IF EXISTS \`$created\`"
      else
        for t in $tables; do sql -e "TRUNCATE TABLE \`$target\`.\`$t\`"; done
      fi
      rc=0
      line=$(restore_variant "$variant" "$into" "$folder" "$one") || rc=$?
      for t in $tables; do
        [ "$key" = whole ] || [ "$key" = create ] || [ "$t" = "$one" ] || continue
        want=$(sql -e "SELECT COUNT(*) FROM \`$database\`.\`$t\`")
        have=$(sql -e "SELECT COUNT(*) FROM \`$into\`.\`$t\`" 2> /dev/null) || have=none
        [ "$want" = "$have" ] || { echo "MISMATCH: $variant left $have of $want rows in $t" >&2; rc=1; }
      done
      if [ "$rc" != 0 ] || [ "$(field status "$line")" != 0 ]; then
        echo "run $((round + 1)) $variant FAILED: $line" >&2
        report "restore $key variant=$variant FAILED"
        continue
      fi
      printf 'run %d  %-15s %s  (load %s)\n' $((round + 1)) "$variant" "$line" "$(cut -d' ' -f1 /proc/loadavg)"
      echo "$key $variant $(field wall_s "$line") $(field cpu_s "$line") $(field rss_kb "$line") 0" >> "$results"
    done
  }
  if [[ "$parts" == *" whole "* ]]; then
    for ((round = 0; round < restore_runs; round++)); do restore_round whole "${whole[@]}"; done
  fi
  if [[ "$parts" == *" create "* ]]; then
    say "restore: into a new database, structure included"
    for ((round = 0; round < restore_runs; round++)); do restore_round create tarvix-create myloader-create; done
    sql -e "DROP DATABASE IF EXISTS \`$created\`"
  fi
  if [[ "$parts" == *" one "* ]]; then
    say "restore: one table, $one"
    for ((round = 0; round < restore_runs; round++)); do restore_round "$one" tarvix-one mariadb mariadb-one-tx; done
  fi

  say "restore: medians of $restore_runs runs; ratio = median wall / median wall of myloader (whole, create) or mariadb (one table)"
  printf '%-12s %-15s %9s %7s %9s %10s\n' what variant "wall s" ratio "CPU s" "peak MiB"
  medians "$results" | awk '
    { key[NR] = $0; if ($2 == "myloader" || $2 == "myloader-create" || $2 == "mariadb") base[$1] = $3 }
    END { for (i = 1; i <= NR; i++) { split(key[i], f, " ")
            printf "%-12s %-15s %9.3f %7.3f %9.3f %10.1f\n", f[1], f[2], f[3],
                   (base[f[1]] > 0 ? f[3] / base[f[1]] : 0), f[4], f[5] / 1024 } }' |
    tee "$scratch/restore-table"
  while read -r w v s r c m; do
    report "restore $w variant=$v median_s=$s ratio=$r cpu_s=$c peak_rss_mib=$m"
  done < "$scratch/restore-table"
  sql -e "DROP DATABASE IF EXISTS \`$target\`"
  rm -rf "$scratch/tarvix" "$scratch/mydumper" "$scratch/mydumper-schemas"
}
