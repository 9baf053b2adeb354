#!/usr/bin/env bash
# The capture under a load of many small transactions: tarvix-binlog follows a private server
# that logs in row format while one client commits single-row INSERTs as fast as it can for
# BENCH_LOAD_SECONDS (default 60). Prints the transactions committed, the capture's lag when the
# load ends (seconds until its archive holds the server's last position), and its CPU time and
# memory while idle and under the load.
#   bench/binlog-capture.sh [BUILD]      (BUILD: a build folder with tarvix-binlog, default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
binary="$build/tools/binlog/tarvix-binlog"
seconds="${BENCH_LOAD_SECONDS:-60}"
[ -x "$binary" ] || { echo "no $binary: build the tarvix-binlog target first" >&2; exit 1; }

work=$(mktemp -d)
sandbox="bench-binlog-$$"
capture=""
cleanup() {
  [ -n "$capture" ] && kill "$capture" 2>/dev/null && wait "$capture" 2>/dev/null || true
  "$root/scripts/mariadb-sandbox" stop "$sandbox"
  rm -rf "$work"
}
trap cleanup EXIT
eval "$(TARVIX_SANDBOX_BINLOG=1 "$root/scripts/mariadb-sandbox" start "$sandbox")"
client=(mariadb --no-defaults -h 127.0.0.1 -P "$TARVIX_BINLOG_PORT" -u root -pvbr7463)
"${client[@]}" -e "CREATE DATABASE carga; CREATE TABLE carga.vendas (id INT AUTO_INCREMENT PRIMARY KEY,
  produto INT, valor DECIMAL(10,2), quando DATETIME)"
printf 'vbr7463\n' > "$work/password"
chmod 600 "$work/password"

# CPU seconds (user + system) and resident memory (current and peak, kB) of a process.
cpu() { awk '{ printf "%.2f", ($14 + $15) / '"$(getconf CLK_TCK)"' }' "/proc/$1/stat"; }
memory() { awk '/VmRSS|VmHWM/ { printf "%s %s kB  ", $1, $2 }' "/proc/$1/status"; }
archived() { python3 - "$work/archive/indice.json" "$work/archive" <<'PY'
import json, os, sys
# The open file's size is where the capture stands (it ends at a whole transaction when idle).
files = json.load(open(sys.argv[1]))["files"] if os.path.exists(sys.argv[1]) else []
names = sorted(f for f in os.listdir(sys.argv[2]) if f.startswith("mysql-bin."))
last = names[-1] if names else ""
print(last.replace(".parcial", ""), os.path.getsize(os.path.join(sys.argv[2], last)) if last else 0)
PY
}
server_at() { "${client[@]}" -N -e "SHOW MASTER STATUS" | awk '{ print $1, $2 }'; }

"$binary" --host 127.0.0.1 --port "$TARVIX_BINLOG_PORT" --user root --password-file "$work/password" \
  --archive "$work/archive" 2> "$work/capture.log" &
capture=$!
until [ "$(archived)" = "$(server_at)" ]; do sleep 0.2; done
idle0=$(cpu "$capture"); sleep 10; idle1=$(cpu "$capture")
echo "idle: CPU $(awk "BEGIN { printf \"%.3f\", ($idle1 - $idle0) / 10 }") s/s, $(memory "$capture")"

python3 - "$seconds" <<'PY' > "$work/load.sql"
import sys
# One statement per line, each its own transaction (autocommit): enough for the load's length.
for i in range(int(sys.argv[1]) * 20000):
    print(f"INSERT INTO carga.vendas (produto, valor, quando) VALUES ({i % 997}, {i % 10000 / 100:.2f}, NOW());")
PY
load0=$(cpu "$capture")
timeout "$seconds" "${client[@]}" < "$work/load.sql" || true
load1=$(cpu "$capture")
end=$(server_at)
start=$(date +%s.%N)
until [ "$(archived)" = "$end" ]; do sleep 0.01; done
lag=$(awk "BEGIN { printf \"%.2f\", $(date +%s.%N) - $start }")
rows=$("${client[@]}" -N -e "SELECT COUNT(*) FROM carga.vendas")
echo "load: $rows transactions in ${seconds} s ($(awk "BEGIN { printf \"%.0f\", $rows / $seconds }")/s), binary log at $end"
echo "lag when the load ended: $lag s"
echo "under load: CPU $(awk "BEGIN { printf \"%.3f\", ($load1 - $load0) / $seconds }") s/s, $(memory "$capture")"
for f in "$work"/archive/mysql-bin.*; do
  name=$(basename "$f" .parcial)
  server="$(dirname "$("${client[@]}" -N -e "SELECT @@log_bin_basename")")/$name"
  if [ "${f%.parcial}" = "$f" ]; then cmp -s "$f" "$server" || echo "DIFFERS: $name"; fi
done
