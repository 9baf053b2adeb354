#!/usr/bin/env bash
# The engine's C++ sources are as clang-format writes them (.clang-format at the root); the
# windows (app/, console/) are left out. Exits 77, skipped, where clang-format is missing.
#   check-format.sh SOURCE_DIR [BINARY_DIR]   (CLANG_FORMAT names another clang-format)
set -euo pipefail
source_dir=$(cd "$1" && pwd)
binary_dir=${2:+$(cd "$2" && pwd)}
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || { echo "check-format: $format is missing (scripts/setup installs it)"; exit 77; }

cd "$source_dir"
# Build folders hold generated sources and links to the system's headers.
prune=(-path ./.git -o -path './build*' -o -path ./app -o -path ./console)
case "$binary_dir" in
  "$source_dir"/?*) prune+=(-o -path "./${binary_dir#"$source_dir"/}") ;;
esac
mapfile -d '' files < <(find . \( "${prune[@]}" \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
((${#files[@]})) || { echo "check-format: no sources found below $source_dir"; exit 1; }

"$format" --version
if ! "$format" --dry-run --Werror "${files[@]}"; then
  echo "check-format: run clang-format -i on the files named above"
  exit 1
fi
