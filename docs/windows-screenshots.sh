#!/usr/bin/env bash
# Takes the pictures of the Windows program's windows (tray window, backup window before and
# after a run) under wine on a private X server, in Portuguese, by running the program's own
# window test with TARVIX_SHOTS: the test asks for each picture at its moment, this script takes
# it from the X screen.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cmake --build build -j2 --target gui_grab_screen >/dev/null
scripts/build-windows winapp_tests >/dev/null
eval "$(scripts/mariadb-sandbox start shots)"
shots=$(mktemp -d)
export WINEPREFIX="$root/build-windows/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$shots"; scripts/mariadb-sandbox stop shots; }
trap cleanup EXIT
export shots root
LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 TARVIX_SHOTS="Z:${shots//\//\\}" tests/gui/with-xvfb bash -c '
  wine build-windows/tests/winapp/winapp_tests.exe --gtest_filter="*by_hand*:*second_copy*" &
  test_pid=$!
  while kill -0 "$test_pid" 2>/dev/null; do
    for request in "$shots"/*.req; do
      [ -e "$request" ] || continue
      name=$(basename "$request" .req)
      read -r x y w h <"$request"
      QT_QPA_PLATFORM=xcb build/tests/gui/gui_grab_screen "docs/$name.png" "$x" "$y" "$w" "$h"
      mv "$request" "$shots/$name.done"
    done
    sleep 0.2
  done
  wait "$test_pid"'
ls -l docs/windows-*.png
