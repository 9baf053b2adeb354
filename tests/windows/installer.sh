#!/usr/bin/env bash
# The Windows installer under wine, silent (/S), in a fresh prefix of its own: an installation
# changes a prefix for every program that runs in it, and the other tests look for Admin.ini in
# the same places. Per machine: the programs in Program Files, the Start-menu entry and the
# all-users Startup entry (--autostart), the example in %PROGRAMDATA%\Tarvix, the entry of "Apps
# and features"; the installed programs start and end. A second installation over the first keeps
# the operator's Admin.ini files, a running copy makes the installer give up, and the uninstaller,
# started as "Apps and features" starts it, removes what was installed and leaves them and a
# backup folder alone. Per user (/CurrentUser): the user's own folders and registry.
#   installer.sh INSTALLER
set -euo pipefail
installer=$1
version=$(basename "$installer" | sed -n 's/^tarvix-backup-\(.*\)-setup\.exe$/\1/p')
[ -n "$version" ] || { echo "installer.sh: '$installer' is not named tarvix-backup-VERSION-setup.exe"; exit 1; }
work=$(mktemp -d)
# winemenubuilder would copy the shortcuts into this machine's own menu.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$WINEPREFIX"
# A persistent server, and wine's services started on /dev/null, so that neither holds this
# test's output open after its last program (scripts/test says why); the first program makes the
# prefix.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

failed=0
fail() { echo "FAILED: $*"; failed=1; }
ok() { echo "ok: $*"; }
c="$WINEPREFIX/drive_c"
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
expand() { wine cmd /c echo "$1" 2>/dev/null | tr -d '\r'; }
# reg_value KEY NAME: the value's data, empty when the key or the value is missing.
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
# has_utf16 FILE TEXT: a shortcut keeps its target and arguments as UTF-16 text.
has_utf16() { python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' "$1" "$2"; }
# The Startup folder below a Start menu, spelt as this system spells it (wine: StartUp).
startup_of() { find "$1" -maxdepth 1 -iname startup -print -quit; }
install() {
  local started=$SECONDS
  timeout 300 wine "Z:$installer" /S "$@" </dev/null >/dev/null 2>&1 || { fail "the installer $* ended with $?"; return 1; }
  ok "installed${*:+ with $*} in $((SECONDS - started)) s"
}
# uninstall KEY: runs the QuietUninstallString as "Apps and features" would. The uninstaller runs
# a copy of itself from the temporary folder and ends at once; done is when its key is gone.
uninstall() {
  local quiet program arguments
  quiet=$(reg_value "$1" QuietUninstallString)
  program=$(sed -n 's/^"\([^"]*\)".*/\1/p' <<<"$quiet") arguments=$(sed -n 's/^"[^"]*" *//p' <<<"$quiet")
  [ -n "$program" ] || { fail "no QuietUninstallString under $1"; return 1; }
  # shellcheck disable=SC2086
  wine "$program" $arguments </dev/null >/dev/null 2>&1 || { fail "the uninstaller ended with $?"; return 1; }
  for _ in $(seq 120); do
    wine reg query "$1" >/dev/null 2>&1 || return 0
    sleep 0.5
  done
  fail "the uninstaller left $1 for a minute"
}
# check_installed KEY PROGRAMS START_MENU DATA MODE: what an installation leaves.
check_installed() {
  local key=$1 programs=$2 menu=$3 data=$4 mode=$5 f startup
  for f in tarvix-backup.exe tarvix-dump.exe tarvix-restore.exe tarvix-binlog.exe desinstalar.exe; do
    [ -s "$programs/$f" ] || fail "$programs/$f is missing"
  done
  for f in tarvix-backup.exe tarvix-dump.exe tarvix-restore.exe tarvix-binlog.exe; do
    has_utf16 "$programs/$f" ProductVersion && has_utf16 "$programs/$f" "$version" ||
      fail "$f has no version resource of $version"
  done
  [ -s "$menu/Tarvix Backup.lnk" ] && has_utf16 "$menu/Tarvix Backup.lnk" 'tarvix-backup.exe' ||
    fail "no Start-menu entry $menu/Tarvix Backup.lnk"
  startup=$(startup_of "$menu")
  [ -s "$startup/Tarvix Backup.lnk" ] && has_utf16 "$startup/Tarvix Backup.lnk" '--autostart' ||
    fail "no log-on entry with --autostart in the Startup folder of $menu"
  grep -q '^\[PROGRAMACAO\]' "$data/Admin.ini.example" || fail "no commented Admin.ini.example in $data"
  [ "$(reg_value "$key" DisplayName)" = "Tarvix Backup" ] || fail "DisplayName under $key"
  [ "$(reg_value "$key" DisplayVersion)" = "$version" ] || fail "DisplayVersion under $key is not $version"
  [ -n "$(reg_value "$key" Publisher)" ] || fail "no Publisher under $key"
  [[ "$(reg_value "$key" UninstallString)" == *'desinstalar.exe" /'$mode ]] || fail "UninstallString under $key"
  [[ "$(reg_value "$key" QuietUninstallString)" == *'desinstalar.exe" /'$mode' /S' ]] ||
    fail "QuietUninstallString under $key"
}
# check_removed KEY PROGRAMS START_MENU DATA: nothing of the installation is left.
check_removed() {
  local key=$1 programs=$2 menu=$3 data=$4 f
  for f in "$programs"/{tarvix-backup.exe,tarvix-dump.exe,tarvix-restore.exe,tarvix-binlog.exe,desinstalar.exe} \
           "$menu/Tarvix Backup.lnk" "$(startup_of "$menu")/Tarvix Backup.lnk" "$data/Admin.ini.example"; do
    [ ! -e "$f" ] || fail "the uninstaller left $f"
  done
  ! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstaller left $key"
}

machine='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvix Backup'
programs="$c/Program Files/Tarvix Backup"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs"
data="$c/ProgramData/Tarvix"
install
check_installed "$machine" "$programs" "$menu" "$data" AllUsers
out=$(wine 'C:\Program Files\Tarvix Backup\tarvix-dump.exe' --version 2>&1 | tr -d '\r') &&
  grep -q "$version" <<<"$out" || fail "the installed tarvix-dump.exe --version: $out"
# No Admin.ini anywhere yet: the log-on start ends at once, and without an error.
timeout 60 wine 'C:\Program Files\Tarvix Backup\tarvix-backup.exe' --autostart </dev/null >/dev/null 2>&1 ||
  fail "the installed tarvix-backup.exe --autostart ended with $?"

# The operator's files: Admin.ini in both places, a backup folder beside the machine's one.
# Port 1: the program started below finds no server, whatever this machine runs.
printf '[LOCAL]\r\nPORTA=1\r\nBANCO=loja\r\n' >"$data/Admin.ini"
printf '[LOCAL]\r\nPORTA=1\r\nBANCO=portatil\r\n' >"$programs/Admin.ini"
mkdir -p "$data/backups/20260105083000"
echo 'INSERT INTO produtos VALUES (1);' >"$data/backups/20260105083000/produtos.sql"
(cd "$work" && sha256sum "$data/Admin.ini" "$programs/Admin.ini" "$data/backups/20260105083000/produtos.sql" >operator.sum)

install
check_installed "$machine" "$programs" "$menu" "$data" AllUsers
(cd "$work" && sha256sum --quiet -c operator.sum) || fail "the second installation changed the operator's files"

# A running copy holds its executable: the installer gives up (2) rather than replace half of the
# programs. The program takes a few seconds to start under wine; until then the installer runs.
wine 'C:\Program Files\Tarvix Backup\tarvix-backup.exe' </dev/null >/dev/null 2>&1 &
program=$!
status=0
for _ in $(seq 30); do
  timeout 60 wine "Z:$installer" /S </dev/null >/dev/null 2>&1 || { status=$?; break; }
  sleep 1
done
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
((status == 2)) && ok "the installer gave up while the program ran" ||
  fail "the installer ended with $status while the program ran (2: gave up)"

uninstall "$machine"
check_removed "$machine" "$programs" "$menu" "$data"
(cd "$work" && sha256sum --quiet -c operator.sum) || fail "the uninstaller touched the operator's files"
! wine reg query 'HKLM\Software\Tarvix' >/dev/null 2>&1 || fail "the uninstaller left HKLM\\Software\\Tarvix"

user='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvix Backup'
programs=$(unix_path "$(expand '%LOCALAPPDATA%')\\Programs\\Tarvix Backup")
menu=$(unix_path "$(expand '%APPDATA%')\\Microsoft\\Windows\\Start Menu\\Programs")
data=$(unix_path "$(expand '%APPDATA%')\\Tarvix")
install /CurrentUser
check_installed "$user" "$programs" "$menu" "$data" CurrentUser
! wine reg query "$machine" >/dev/null 2>&1 || fail "a per-user installation wrote $machine"
uninstall "$user"
check_removed "$user" "$programs" "$menu" "$data"

((failed == 0)) && echo "installer ok: $(basename "$installer"), $(stat -c %s "$installer") bytes"
exit "$failed"
