#!/usr/bin/env bash
# Fails, listing them, when clang-format (with the project's .clang-format)
# would change any of the project's C++ sources. Run clang-format -i on the
# listed files to mend them. Installs clang-format (with the project's other
# packages) when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || bash scripts/install-deps.sh
list_sources() {
  # A checkout without git metadata (an exported tree) is walked instead.
  git ls-files -- src server tools tests bench 2>/dev/null ||
    find src server tools tests bench -type f
}
mapfile -t files < <(list_sources | grep -E '\.(cpp|h|hpp|cc)$' | sort)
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
