#!/usr/bin/env bash
# Formats the C++ sources with the house style (.clang-format).
#   scripts/format.sh           rewrites every tracked .cpp/.h file in place
#   scripts/format.sh --check   changes nothing; lists the files that differ,
#                               counts the lines that would change, exits 1 if any
#   scripts/format.sh FILE...   formats only those files
# Needs clang-format 14 (Debian's clang-format; scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
files=()
for arg in "$@"; do
  case "$arg" in
    --check) check=1 ;;
    -h|--help) sed -n '2,7p' "$0"; exit 0 ;;
    *) files+=("$arg") ;;
  esac
done
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi

if [ "$check" -eq 0 ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi

changed=0
lines=0
for f in "${files[@]}"; do
  n=$(clang-format --style=file "$f" | diff "$f" - | grep -c '^<' || true)
  if [ "$n" -gt 0 ]; then
    echo "$f: $n lines"
    changed=$((changed + 1))
    lines=$((lines + n))
  fi
done
echo "$changed of ${#files[@]} files, $lines lines would change"
[ "$changed" -eq 0 ]
