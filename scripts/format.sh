#!/usr/bin/env bash
# Formats the C++ sources with the repository's .clang-format: every tracked .cpp and .h file, or
# only the files named. With --check nothing is written: the files that would change are listed
# and the script fails if there are any.
#   bash scripts/format.sh [--check] [FILE...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

check=0
if [ "${1:-}" = "--check" ]; then check=1; shift; fi

# Other versions of clang-format lay out some constructs differently, so the tree is kept in
# version 14's layout.
tool=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" --version | grep -q 'version 14\.'; then
    tool="$candidate"; break
  fi
done
if [ -z "$tool" ]; then
  echo "format: clang-format 14 is needed (bash scripts/setup.sh installs it)" >&2
  exit 2
fi

files=()
if [ $# -gt 0 ]; then
  files=("$@")
else
  while IFS= read -r -d '' f; do files+=("$f"); done < <(git ls-files -z -- '*.cpp' '*.h')
fi
[ ${#files[@]} -gt 0 ] || exit 0

if [ $check -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" "$tool" -i --style=file
  exit 0
fi

# One line a file that would change, checked in parallel.
unformatted=$(printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$(nproc)" sh -c \
  '"$0" --style=file "$1" | cmp -s - "$1" || echo "$1"' "$tool" | sort)
if [ -n "$unformatted" ]; then
  echo "$unformatted" | sed 's/^/not formatted: /' >&2
  echo "format: $(echo "$unformatted" | wc -l) file(s) differ; bash scripts/format.sh formats them" >&2
  exit 1
fi
