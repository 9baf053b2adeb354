#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks what it holds: the three
# places the program, its entries and its icon go, and valid desktop entries. Skipped (exit 77)
# when the package tools are missing.
#   check-package.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
build=$1 source=$2
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb=$(ls "$work"/tarvix-backup_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in ./usr/bin/tarvix-backup ./usr/bin/tarvix-dump ./usr/bin/tarvix-restore ./usr/bin/tarvix-binlog ./usr/bin/tarvix-copy \
            ./usr/bin/tarvix-keys ./usr/share/applications/tarvix-backup.desktop \
            ./etc/xdg/autostart/tarvix-backup.desktop ./usr/share/icons/hicolor/48x48/apps/tarvix-backup.png \
            ./usr/share/doc/tarvix-backup/README.md ./usr/share/doc/tarvix-backup/Admin.ini.example; do
  grep -qx "$path" <<<"$contents" || { echo "missing from the package: $path"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for dep in qt6-translations-l10n libqt6widgets6 libmariadb3; do
  grep -q "$dep" <<<"$depends" || { echo "Depends lacks $dep: $depends"; exit 1; }
done
mkdir "$work/x"
dpkg-deb -x "$deb" "$work/x"
desktop-file-validate "$work/x/usr/share/applications/tarvix-backup.desktop" "$work/x/etc/xdg/autostart/tarvix-backup.desktop"
grep -q '^Exec=tarvix-backup --autostart$' "$work/x/etc/xdg/autostart/tarvix-backup.desktop"
echo "package ok: $(basename "$deb")"
