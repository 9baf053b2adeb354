#!/usr/bin/env bash
# The replay of the archived binary log to a point: tarvix-restore --archive against
# `mariadb-binlog … | mariadb` over the same stretch of log. A private server that logs in row
# format takes a run of its empty tables, then BENCH_TRANSACTIONS (default 100000) transactions of
# a shop's kind: single-row INSERTs (autocommit), and every 20th a sale of 5 rows with a stock
# UPDATE and, every 100th, a DELETE of old rows. tarvix-binlog archives the log. Each variant then
# rebuilds the database under another name from the run's point to the log's end, BENCH_RUNS
# (default 3) times, alternating; the median wall time and the rows per second are printed, and
# every replay is checked against the source's checksums.
#   tarvix    tarvix-restore --create --archive A --until-gtid LAST RUNS   (the run's empty tables
#             are created too; the replay keeps out of the server's log)
#   mariadb   mariadb-binlog --disable-log-bin --start-position=P --rewrite-db=A->B FILES | mariadb
#             into the run's tables, made beforehand and not timed
#   bench/point-replay.sh [BUILD]      (BUILD: a build folder with the tools and bench/timeit)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
transactions="${BENCH_TRANSACTIONS:-100000}"
runs="${BENCH_RUNS:-3}"
for tool in tools/restore/tarvix-restore tools/tarvix-dump tools/binlog/tarvix-binlog bench/timeit; do
  [ -x "$build/$tool" ] || { echo "no $build/$tool: build it first (-DTARVIX_BUILD_BENCH=ON)" >&2; exit 1; }
done

work=$(mktemp -d)
sandbox="bench-pitr-$$"
capture=""
cleanup() {
  [ -n "$capture" ] && kill "$capture" 2>/dev/null && wait "$capture" 2>/dev/null || true
  "$root/scripts/mariadb-sandbox" stop "$sandbox"
  rm -rf "$work"
}
trap cleanup EXIT
eval "$(TARVIX_SANDBOX_BINLOG=1 "$root/scripts/mariadb-sandbox" start "$sandbox")"
password=vbr7463
client=(mariadb --no-defaults -h 127.0.0.1 -P "$TARVIX_BINLOG_PORT" -u root "-p$password")
conn=(--host 127.0.0.1 --port "$TARVIX_BINLOG_PORT" --user root --password "$password")
"${client[@]}" -e "CREATE DATABASE carga;
  CREATE TABLE carga.vendas (id INT AUTO_INCREMENT PRIMARY KEY, produto INT, valor DECIMAL(10,2),
    quando DATETIME, obs VARCHAR(60));
  CREATE TABLE carga.estoque (produto INT PRIMARY KEY, quantidade INT);
  USE carga; INSERT INTO estoque SELECT seq, 1000 FROM seq_0_to_996;"
"$build/tools/tarvix-dump" "${conn[@]}" --database carga --all --output-dir "$work/runs" > /dev/null

python3 - "$transactions" > "$work/load.sql" <<'PY'
import sys
n = int(sys.argv[1])
for i in range(n):
    if i % 20 == 0:
        print("BEGIN;")
        print("INSERT INTO carga.vendas (produto, valor, quando, obs) VALUES " + ",".join(
            f"({(i + k) % 997}, {(i + k) % 10000 / 100:.2f}, NOW(), 'venda {i} item {k}')" for k in range(5)) + ";")
        print(f"UPDATE carga.estoque SET quantidade = quantidade - 1 WHERE produto = {i % 997};")
        print("COMMIT;")
    elif i % 100 == 1:
        print(f"DELETE FROM carga.vendas WHERE id <= {i // 10};")
    else:
        print(f"INSERT INTO carga.vendas (produto, valor, quando, obs) VALUES ({i % 997}, {i % 10000 / 100:.2f}, NOW(), 'venda {i}');")
PY
start=$(date +%s.%N)
"${client[@]}" < "$work/load.sql"
echo "load: $transactions transactions in $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $start }") s"
last_gtid=$("${client[@]}" -N -e "SELECT @@gtid_binlog_pos")

printf '%s\n' "$password" > "$work/password"
chmod 600 "$work/password"
"$build/tools/binlog/tarvix-binlog" --host 127.0.0.1 --port "$TARVIX_BINLOG_PORT" --user root \
  --password-file "$work/password" --archive "$work/archive" 2> "$work/capture.log" &
capture=$!
end=$("${client[@]}" -N -e "SHOW MASTER STATUS" | awk '{ print $1, $2 }')
archived() { local f; f=$(ls "$work/archive" | grep '^mysql-bin\.' | sort | tail -1); echo "${f%.parcial} $(stat -c %s "$work/archive/$f")"; }
until [ -d "$work/archive" ] && [ "$(archived)" = "$end" ]; do sleep 0.2; done
kill "$capture"; wait "$capture" 2>/dev/null || true; capture=""

run=$(echo "$work"/runs/*/)
point_file=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['binlog']['file'])" "$run/manifesto.json")
point_position=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['binlog']['position'])" "$run/manifesto.json")
files=()
for f in $(ls "$work/archive" | grep '^mysql-bin\.' | sort); do
  [[ "${f%.parcial}" < "$point_file" ]] || files+=("$work/archive/$f")
done
rows=$("$build/tools/restore/tarvix-restore" --archive "$work/archive" --list-transactions "2000-01-01 00:00:00" \
  "2100-01-01 00:00:00" | awk '/carga\./ { for (i = 2; i <= NF; i += 2) s += $i } END { print s }')
bytes=$(($(du -cb "${files[@]}" | tail -1 | cut -f1) - point_position))
echo "log from $point_file:$point_position to ${end/ /:} ($bytes bytes), $rows row changes"
source_sums=$("${client[@]}" -N -e "CHECKSUM TABLE carga.vendas, carga.estoque EXTENDED" | awk '{ print $2 }' | xargs)

variant() {
  local name=$1
  "${client[@]}" -e "DROP DATABASE IF EXISTS carga_r"
  case "$name" in
    tarvix) "$build/bench/timeit" --out /dev/null -- "$build/tools/restore/tarvix-restore" "${conn[@]}" \
        --database carga_r --create --archive "$work/archive" --until-gtid "$last_gtid" "$work/runs" ;;
    mariadb)
      "$build/tools/restore/tarvix-restore" "${conn[@]}" --database carga_r --create "$run" > /dev/null 2>&1
      "$build/bench/timeit" -- bash -c "mariadb-binlog --disable-log-bin --start-position=$point_position \
        --rewrite-db='carga->carga_r' \"\$@\" | ${client[*]} carga_r" -- "${files[@]}" ;;
  esac
  local sums
  sums=$("${client[@]}" -N -e "CHECKSUM TABLE carga_r.vendas, carga_r.estoque EXTENDED" | awk '{ print $2 }' | xargs)
  [ "$sums" = "$source_sums" ] || echo "MISMATCH: $name gave $sums, the source has $source_sums" >&2
}

declare -A walls
for ((round = 0; round < runs; round++)); do
  order=(tarvix mariadb)
  ((round % 2)) && order=(mariadb tarvix)
  for name in "${order[@]}"; do
    output=$(variant "$name" 2>&1)
    line=$(grep 'wall_s=' <<< "$output" | tail -1)
    echo "  $name: $line"
    grep MISMATCH <<< "$output" || true
    walls[$name]+="$(sed 's/.*wall_s=\([0-9.]*\).*/\1/' <<< "$line") "
  done
done
for name in tarvix mariadb; do
  median=$(tr ' ' '\n' <<< "${walls[$name]}" | grep . | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  echo "$name: median ${median} s, $(awk "BEGIN { printf \"%.0f\", $rows / $median }") rows/s"
done
