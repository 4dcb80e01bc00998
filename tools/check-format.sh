#!/usr/bin/env bash
# Fails when a C++ source differs from the project's .clang-format. With --fix, formats them.
set -euo pipefail
cd "$(dirname "$0")/.."
list() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
      'bench/*.cpp' 'bench/*.h' 'tools/*.cpp'
  else
    find src tests bench tools -name '*.cpp' -o -name '*.h' | grep -v node_modules
  fi
}
mapfile -t files < <(list | sort -u | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/tmp/sonavel-format.$$; then
  grep -E '^[^ ].*: (error|warning):' /tmp/sonavel-format.$$ | cut -d: -f1 | sort -u |
    sed 's/^/  not formatted: /' >&2
  rm -f /tmp/sonavel-format.$$
  echo "Run tools/check-format.sh --fix (clang-format with the project's .clang-format)." >&2
  exit 1
fi
rm -f /tmp/sonavel-format.$$
echo "Formatting: ${#files[@]} files match .clang-format."
