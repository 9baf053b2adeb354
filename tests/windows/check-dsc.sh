#!/usr/bin/env bash
# scripts/winlibs/check-dsc on a made-up source package: the whole download passes; a changed,
# cut or missing file, a .dsc other than the one the index names, a name reaching out of the
# folder and a .dsc without checksums are each refused, naming the file.
#   check-dsc.sh CHECK_DSC
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

make_package() {  # a clean package in $work/p: two files and their .dsc
  rm -rf "$work/p"
  mkdir -p "$work/p"
  head -c 100000 /dev/urandom > "$work/p/demo_1.0.orig.tar.xz"
  printf 'patches\n' > "$work/p/demo_1.0-1.debian.tar.xz"
  {
    printf 'Format: 3.0 (quilt)\nSource: demo\nVersion: 1.0-1\nChecksums-Sha256:\n'
    for f in demo_1.0.orig.tar.xz demo_1.0-1.debian.tar.xz; do
      printf ' %s %s %s\n' "$(sha256sum "$work/p/$f" | cut -d' ' -f1)" "$(stat -c %s "$work/p/$f")" "$f"
    done
    printf 'Files:\n 0123 1 demo_1.0.orig.tar.xz\n'
  } > "$work/p/demo_1.0-1.dsc"
}

expect_pass() {  # NAME [INDEX-HASH]
  local name=$1
  shift
  if ! out=$("$check" "$work/p/demo_1.0-1.dsc" "$@" 2>&1); then
    echo "FAIL $name: refused: $out"
    failures=$((failures + 1))
  fi
}

expect_refusal() {  # NAME WORDS [INDEX-HASH]: refused, the message containing WORDS
  local name=$1 words=$2
  shift 2
  if out=$("$check" "$work/p/demo_1.0-1.dsc" "$@" 2>&1); then
    echo "FAIL $name: accepted"
    failures=$((failures + 1))
  elif [[ "$out" != *"$words"* ]]; then
    echo "FAIL $name: the message '$out' does not say '$words'"
    failures=$((failures + 1))
  fi
}

make_package
expect_pass "whole download"
expect_pass "whole download, .dsc as the index says" "$(sha256sum "$work/p/demo_1.0-1.dsc" | cut -d' ' -f1)"
expect_refusal "another .dsc than the index's" "the signed index says" "$(printf x | sha256sum | cut -d' ' -f1)"

printf 'Z' | dd of="$work/p/demo_1.0.orig.tar.xz" bs=1 seek=5000 conv=notrunc status=none
expect_refusal "a byte changed" "demo_1.0.orig.tar.xz: SHA-256"

make_package
truncate -s 65536 "$work/p/demo_1.0.orig.tar.xz"
expect_refusal "cut short" "demo_1.0.orig.tar.xz: 65536 bytes"

make_package
rm "$work/p/demo_1.0-1.debian.tar.xz"
expect_refusal "a file missing" "demo_1.0-1.debian.tar.xz: missing"

make_package
sed -i "/^Checksums-Sha256:/a\\ $(printf x | sha256sum | cut -d' ' -f1) 1 ../outside" "$work/p/demo_1.0-1.dsc"
expect_refusal "a name out of the folder" "unexpected file name '../outside'"

make_package
sed -i 's/^Checksums-Sha256:/Checksums-Sha1:/' "$work/p/demo_1.0-1.dsc"
expect_refusal "no SHA-256 checksums" "no Checksums-Sha256 field"

((failures == 0)) || exit 1
echo "check-dsc: every case as expected"
