#!/usr/bin/env bash
# Checks the layering of the sources: base/ < platform/ < fs/ < fingerprint/ < align/ < ui/ < app/. A
# source file may include headers of its own layer and of the layers below it only, never a
# test helper: nothing from tests/ or testing/, no *_test_support.h. Tests (*_test.cc) and their
# support headers are exempt: they may reach anywhere.
# Usage: scripts/check_layers.sh [SOURCE_DIR]. Prints what it found; exits 1 on a violation.
set -euo pipefail

top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"

layers=(base platform fs fingerprint align ui app)
rank() {
  local i
  for i in "${!layers[@]}"; do
    if [[ ${layers[$i]} == "$1" ]]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

checked=0
bad=0
while IFS= read -r file; do
  case "$file" in
    *_test.cc | *_test_support.h) continue ;;
  esac
  checked=$((checked + 1))
  own=${file%%/*}
  own_rank=$(rank "$own")
  while IFS=: read -r line target; do
    included=${target%%/*}
    if [[ $included == tests || $included == testing || $target == *_test_support.h ]]; then
      echo "layers: $file:$line includes the test helper $target"
      bad=$((bad + 1))
      continue
    fi
    included_rank=$(rank "$included")
    ((included_rank < 0)) && continue
    if ((included_rank > own_rank)); then
      echo "layers: $file:$line ($own/) includes $target ($included/), a higher layer"
      bad=$((bad + 1))
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" |
           sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done < <(git ls-files --cached --others --exclude-standard -- 'base/*.h' 'base/*.cc' 'platform/*.h' 'platform/*.cc' 'fs/*.h' 'fs/*.cc' 'fingerprint/*.h' \
                          'fingerprint/*.cc' 'align/*.h' 'align/*.cc' 'ui/*.h' 'ui/*.cc' \
                          'app/*.h' 'app/*.cc' 2>/dev/null || find base platform fs fingerprint align ui app -name '*.h' -o -name '*.cc')

if ((checked == 0)); then
  echo "layers: no source file found under $top"
  exit 1
fi
if ((bad > 0)); then
  echo "layers: $bad violation(s) in $checked files"
  exit 1
fi
echo "layers: $checked files checked; none includes a higher layer or a test helper"
