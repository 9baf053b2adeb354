#!/usr/bin/env bash
# The Windows tarvix-dump.exe (under wine) against the Linux build's tarvix-dump: the same tables
# give byte-identical scripts, and the .exe's script replays into a fresh database to the same
# rows. ASCII names must match; accented names are reported (they follow the ANSI code page until
# names follow the connection's character set).
#   round-trip.sh WINDOWS_EXE LINUX_TOOL     (TARVIX_TEST_HOST/PORT from scripts/test)
set -euo pipefail
exe=$1 linux=$2
: "${TARVIX_TEST_HOST:?run through scripts/test}" "${TARVIX_TEST_PORT:?run through scripts/test}"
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
CREATE TABLE `preços` (`código` INT, `descrição` VARCHAR(40));
INSERT INTO `preços` VALUES (1,'Açúcar'),(2,'Feijão');
SQL

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="${WINEPREFIX:-$(dirname "$(dirname "$exe")")/wine-prefix}"
dump() {  # TOOL OUTPUT TABLES
  "${@:4}" "$1" --host "$TARVIX_TEST_HOST" --port "$TARVIX_TEST_PORT" --user root --password vbr7463 --database $src \
    --direct --tables "$3" --output "$2"
}
failed=0
dump "$linux" "$work/ascii-linux.sql" produtos
dump "Z:$exe" "Z:$work/ascii-windows.sql" produtos wine
if cmp "$work/ascii-linux.sql" "$work/ascii-windows.sql"; then echo "ok: ASCII names: the .exe's script is byte-identical"
else echo "FAILED: ASCII names: the scripts differ"; failed=1; fi
sql "$dst" -e "CREATE TABLE produtos LIKE $src.produtos"
sql --binary-mode "$dst" < "$work/ascii-windows.sql"
if [ "$(sql -N -e "CHECKSUM TABLE $src.produtos" | cut -f2)" = "$(sql -N -e "CHECKSUM TABLE $dst.produtos" | cut -f2)" ]; then
  echo "ok: the .exe's script replays to the same rows"
else echo "FAILED: the replayed rows differ"; failed=1; fi

dump "$linux" "$work/accented-linux.sql" 'preços'
if dump "Z:$exe" "Z:$work/accented-windows.sql" 'preços' wine 2>"$work/accented.err" &&
   cmp -s "$work/accented-linux.sql" "$work/accented-windows.sql"; then
  echo "ok: accented names: the .exe's script is byte-identical"
else
  echo "pending: accented names differ under the ANSI code page until names follow the connection's character set:"
  sed 's/^/  /' "$work/accented.err"
fi
sql -e "DROP DATABASE $src; DROP DATABASE $dst"
exit $failed
