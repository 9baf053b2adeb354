#!/usr/bin/env bash
# The Windows tools (under wine) against the Linux build: a whole-database run of tarvix-dump.exe
# on a shop-like database with accented table and column names, and a row of megabytes whose
# values wait in a scratch file while they are written, gives the same script bytes as the Linux
# tarvix-dump; tarvix-restore.exe replays the .exe's run folder into a fresh database to the same
# rows and proves it with --verify, and so does a compressed run made on Linux; the .exe's
# compressed run holds the same scripts, stored as the Linux build's compressed bytes; a dump
# over TLS verified against the test CA gives the same bytes as one without.
#   round-trip.sh DUMP_EXE RESTORE_EXE LINUX_DUMP   (TARVIX_TEST_HOST/PORT/SSL_CA from scripts/test)
set -euo pipefail
dump_exe=$1 restore_exe=$2 linux=$3
: "${TARVIX_TEST_HOST:?run through scripts/test}" "${TARVIX_TEST_PORT:?run through scripts/test}"
: "${TARVIX_TEST_SSL_CA:?run through scripts/test}"
[ -x "$linux" ] || { echo "round-trip: the Linux tarvix-dump '$linux' is missing (build it first)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sql() { mariadb --no-defaults --default-character-set=utf8mb4 -h"$TARVIX_TEST_HOST" -P"$TARVIX_TEST_PORT" -uroot -pvbr7463 "$@"; }
src=windows_round_trip dst=windows_round_trip_replay
sql -e "DROP DATABASE IF EXISTS $src; CREATE DATABASE $src CHARACTER SET utf8mb4;
  DROP DATABASE IF EXISTS $dst; CREATE DATABASE $dst CHARACTER SET utf8mb4"
sql "$src" <<'SQL'
CREATE TABLE produtos (Codigo INT PRIMARY KEY, Nome VARCHAR(60), Preco DECIMAL(10,2), Foto BLOB, Criado DATETIME, Ativo BIT(1));
INSERT INTO produtos VALUES (1,'Café moído 500g',18.90,X'00FF0A0D275C',"2024-03-01 08:30:00",b'1'),
  (2,'Pão de queijo ''mineiro''',12.50,NULL,"2024-03-02 09:00:00",b'0'), (3,'Tab\there\\back',0.00,'',NULL,NULL);
CREATE TABLE `preços` (`código` INT PRIMARY KEY, `descrição` VARCHAR(40), `válido` DATE);
INSERT INTO `preços` VALUES (1,'Açúcar','2024-01-31'),(2,'Feijão',NULL),(3,'Maçã 😀',"2023-12-25");
CREATE TABLE `ações do caixa` (id INT PRIMARY KEY, `operação` ENUM('entrada','saída'), valor DOUBLE, quando TIMESTAMP NULL);
INSERT INTO `ações do caixa` SELECT seq, IF(seq % 2, 'entrada', 'saída'), seq / 3, FROM_UNIXTIME(1700000000 + seq)
  FROM seq_1_to_2000;
CREATE TABLE anexos (id INT PRIMARY KEY, arquivo LONGBLOB, nota LONGTEXT, vazio BLOB, obs VARCHAR(10));
INSERT INTO anexos VALUES (1, REPEAT(UNHEX('00FF0A0D275C5A1A'), 655360), REPEAT('linha ''a'' \\ ç\r\n', 200000), '', NULL),
  (2, NULL, NULL, NULL, 'nada');
SQL

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="${WINEPREFIX:-$(dirname "$(dirname "$dump_exe")")/wine-prefix}"
server=(--host "$TARVIX_TEST_HOST" --port "$TARVIX_TEST_PORT" --user root --password vbr7463)
failed=0
fail() { echo "FAILED: $*"; failed=1; }
ok() { echo "ok: $*"; }
only_folder() { local d=("$1"/*/); [ ${#d[@]} -eq 1 ] && [ -d "${d[0]}" ] && echo "${d[0]%/}"; }

mkdir "$work/linux" "$work/windows"
"$linux" "${server[@]}" --database $src --direct --all --output-dir "$work/linux" >"$work/linux.out"
wine "Z:$dump_exe" "${server[@]}" --database $src --all --output-dir "Z:$work/windows" >"$work/windows.out" ||
  { cat "$work/windows.out"; fail "tarvix-dump.exe --all"; }
linux_run=$(only_folder "$work/linux") windows_run=$(only_folder "$work/windows") ||
  { fail "no single run folder"; exit 1; }
for script in produtos.sql 'preços.sql' 'ações do caixa.sql' anexos.sql; do
  if [ -f "$linux_run/$script" ] && cmp -s "$linux_run/$script" "$windows_run/$script"; then
    ok "$script: the .exe's script is byte-identical"
  else
    fail "$script: the scripts differ or are missing"
  fi
done

for table in produtos 'preços' 'ações do caixa' anexos; do sql "$dst" -e "CREATE TABLE \`$table\` LIKE $src.\`$table\`"; done
if wine "Z:$restore_exe" "${server[@]}" --database $dst "Z:$windows_run" >"$work/restore.out" 2>&1; then
  for table in produtos 'preços' 'ações do caixa' anexos; do
    if [ "$(sql -N -e "CHECKSUM TABLE $src.\`$table\`" | cut -f2)" = "$(sql -N -e "CHECKSUM TABLE $dst.\`$table\`" | cut -f2)" ]; then
      ok "$table: tarvix-restore.exe replays the same rows"
    else fail "$table: the replayed rows differ"; fi
  done
else
  cat "$work/restore.out"; fail "tarvix-restore.exe"
fi
if wine "Z:$restore_exe" "${server[@]}" --database $src --verify "Z:$windows_run" >"$work/verify.out" 2>&1; then
  ok "tarvix-restore.exe --verify passes"
else
  cat "$work/verify.out"; fail "tarvix-restore.exe --verify"
fi

# Compressed: a run made on Linux replays and verifies under the .exe, and the .exe's own
# compressed run holds the Linux plain scripts' bytes, stored as the same compressed bytes.
mkdir "$work/linux-zst" "$work/windows-zst"
"$linux" "${server[@]}" --database $src --direct --all --compress --output-dir "$work/linux-zst" >"$work/linux-zst.out"
linux_zst=$(only_folder "$work/linux-zst") || { fail "no single compressed run folder"; exit 1; }
for table in produtos 'preços' 'ações do caixa' anexos; do sql "$dst" -e "TRUNCATE TABLE \`$table\`"; done
if wine "Z:$restore_exe" "${server[@]}" --database $dst "Z:$linux_zst" >"$work/restore-zst.out" 2>&1; then
  for table in produtos 'preços' 'ações do caixa' anexos; do
    if [ "$(sql -N -e "CHECKSUM TABLE $src.\`$table\`" | cut -f2)" = "$(sql -N -e "CHECKSUM TABLE $dst.\`$table\`" | cut -f2)" ]; then
      ok "$table: tarvix-restore.exe replays the Linux compressed run to the same rows"
    else fail "$table: the rows replayed from the compressed run differ"; fi
  done
else
  cat "$work/restore-zst.out"; fail "tarvix-restore.exe of a compressed run"
fi
if wine "Z:$restore_exe" "${server[@]}" --database $src --verify "Z:$linux_zst" >"$work/verify-zst.out" 2>&1; then
  ok "tarvix-restore.exe --verify passes on the Linux compressed run"
else
  cat "$work/verify-zst.out"; fail "tarvix-restore.exe --verify of a compressed run"
fi
wine "Z:$dump_exe" "${server[@]}" --database $src --all --compress --output-dir "Z:$work/windows-zst" \
  >"$work/windows-zst.out" 2>&1 || { cat "$work/windows-zst.out"; fail "tarvix-dump.exe --all --compress"; }
windows_zst=$(only_folder "$work/windows-zst") || { fail "no single compressed run folder of the .exe"; exit 1; }
for script in produtos.sql 'preços.sql' 'ações do caixa.sql' anexos.sql; do
  if [ -f "$windows_zst/$script.zst" ] && zstd -q -d -c "$windows_zst/$script.zst" | cmp -s - "$linux_run/$script"; then
    ok "$script.zst: the .exe's compressed script holds the same bytes"
  else
    fail "$script.zst: missing, or its content differs"
  fi
  # One compressing thread of ours on both systems, none of the library's: the same stored bytes.
  if cmp -s "$windows_zst/$script.zst" "$linux_zst/$script.zst"; then
    ok "$script.zst: the .exe stores the Linux build's compressed bytes"
  else
    fail "$script.zst: the .exe's compressed file differs from the Linux build's"
  fi
done

wine "Z:$dump_exe" "${server[@]}" --database $src --tables produtos --ssl-ca "Z:$TARVIX_TEST_SSL_CA" \
  --output "Z:$work/tls.sql" >"$work/tls.out" 2>&1 || { cat "$work/tls.out"; fail "tarvix-dump.exe over TLS"; }
if cmp -s "$work/tls.sql" "$linux_run/produtos.sql"; then ok "over TLS: the same bytes"; else fail "over TLS: the scripts differ"; fi

sql -e "DROP DATABASE $src; DROP DATABASE $dst"
exit $failed
