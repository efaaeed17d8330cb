#!/usr/bin/env bash
# Fails, listing them, when clang-format (with the project's .clang-format)
# would change any of the project's C++ sources. Run clang-format -i on the
# listed files to mend them. Installs clang-format when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends clang-format >/dev/null
fi
mapfile -t files < <(git ls-files -- 'src/*' 'server/*' 'tools/*' 'tests/*' 'bench/*' \
  | grep -E '\.(cpp|h|hpp|cc)$')
changed=()
for f in "${files[@]}"; do
  if ! clang-format --style=file "$f" | cmp -s - "$f"; then
    changed+=("$f")
  fi
done
if ((${#changed[@]})); then
  echo "check-format: clang-format would change ${#changed[@]} file(s):" >&2
  printf '  %s\n' "${changed[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
