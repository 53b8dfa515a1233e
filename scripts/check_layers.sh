#!/usr/bin/env bash
# Checks the layering of the sources: base/ < platform/ < fs/ < fingerprint/ < align/ < ui/ < app/. A
# source file may include headers of its own layer and of the layers below it only, never a
# test helper (nothing from tests/ or testing/, no *_test_support.h). Inside align/, each file has a rank (the table below) and includes files of
# align/ of its own rank or lower only, never one that leads back to it; a file of align/
# without a rank is an error too. Product functions over 60 lines are errors in align/ and
# notes elsewhere. Tests are exempt: they may reach anywhere and be as long as they need.
# CORVATA_LAYERS_ALIGN_WARN_ONLY=1 turns the errors of align/'s ranks and lengths into notes.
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

# The ranks inside align/, lowest first: "RANK NAME...", a name standing for its .h and its .cc.
# A rank may take several lines; '#' starts a comment.
align_table='
0 aligned_list alignment_options alignment_result alignment_progress alignment_job
0 source_tree log log_file start_delay
1 pair_outcome version_gate fingerprint_gate rollback_state rollback_guard target_lock
1 replace_file copy_runner finisher_copy_runner parallel_copy_runner program_copy_runners
1 copy_finisher copy_workers placed_record placed_files record_merge tree_check staged_names
2 selection left_out transfer staged_run journal
3 aligner
'
declare -A align_rank=()
while read -r line; do
  line=${line%%#*}
  read -r -a words <<<"$line"
  ((${#words[@]} == 0)) && continue
  for name in "${words[@]:1}"; do align_rank[$name]=${words[0]}; done
done <<<"$align_table"

# The longest a product function may be, in lines from its first line to its closing brace.
longest=60
align_warn_only=${CORVATA_LAYERS_ALIGN_WARN_ONLY:-0}

checked=0
bad=0
notes=0
# An error of align/'s ranks or lengths: a note instead with CORVATA_LAYERS_ALIGN_WARN_ONLY=1.
align_problem() {
  if [[ $align_warn_only == 1 ]]; then
    echo "layers: note: $1"
    notes=$((notes + 1))
  else
    echo "layers: $1"
    bad=$((bad + 1))
  fi
}

# The name of an align/ file without its directory and its .h or .cc.
stem() {
  local name=${1##*/}
  echo "${name%.*}"
}

# Inside align/: the names each name's files include, and the includes within one rank, which
# must not lead back to the file that makes them (two files of one rank that include each other
# have no order).
declare -A align_includes=()
same_rank=()

mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- 'base/*.h' 'base/*.cc' 'platform/*.h' 'platform/*.cc' 'fs/*.h' 'fs/*.cc' 'fingerprint/*.h' \
                          'fingerprint/*.cc' 'align/*.h' 'align/*.cc' 'ui/*.h' 'ui/*.cc' \
                          'app/*.h' 'app/*.cc' 2>/dev/null || find base platform fs fingerprint align ui app -name '*.h' -o -name '*.cc')
products=()
for file in "${sources[@]}"; do
  case "$file" in
    *_test.cc | *_test_support.h | */testing/* | testing/*) continue ;;
  esac
  [[ -f $file ]] || continue
  products+=("$file")
  checked=$((checked + 1))
  own=${file%%/*}
  own_rank=$(rank "$own")
  own_align_rank=-1
  if [[ $own == align ]]; then
    own_align_rank=${align_rank[$(stem "$file")]:--1}
    if ((own_align_rank < 0)); then
      align_problem "$file has no rank in align/'s table (scripts/check_layers.sh)"
    fi
  fi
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
    elif [[ $own == align && $included == align ]] && ((own_align_rank >= 0)); then
      target_align_rank=${align_rank[$(stem "$target")]:--1}
      if ((target_align_rank > own_align_rank)); then
        align_problem "$file:$line (rank $own_align_rank in align/) includes $target (rank $target_align_rank), a higher rank"
      fi
      from=$(stem "$file")
      to=$(stem "$target")
      if [[ $from != "$to" ]]; then
        align_includes[$from]+=" $to"
        ((target_align_rank == own_align_rank)) && same_rank+=("$file:$line $from $to $target")
      fi
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" |
           sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
done

# The path of names from one align/ name to another through their includes, empty when none.
include_path() {
  local from=$1 to=$2 name next
  local -A seen=([$from]=1)
  local -A via=()
  local queue=("$from")
  while ((${#queue[@]} > 0)); do
    name=${queue[0]}
    queue=("${queue[@]:1}")
    for next in ${align_includes[$name]:-}; do
      [[ -n ${seen[$next]:-} ]] && continue
      seen[$next]=1
      via[$next]=$name
      if [[ $next == "$to" ]]; then
        local path=$next
        while [[ $next != "$from" ]]; do
          next=${via[$next]}
          path="$next -> $path"
        done
        echo "$path"
        return
      fi
      queue+=("$next")
    done
  done
}

for edge in "${same_rank[@]}"; do
  read -r where from to target <<<"$edge"
  back=$(include_path "$to" "$from")
  if [[ -n $back ]]; then
    align_problem "$where includes $target, of its own rank in align/, which leads back to it ($back)"
  fi
done

# Function definitions longer than longest lines, as "FILE<TAB>LINE<TAB>NAME<TAB>LENGTH". A
# definition is a signature with a '(' (no '=' before it) ending in '{', closed by a '}' at the
# signature's own indentation: free functions, out-of-line members and members defined in a class
# alike, as the sources are formatted.
long_functions() {
  awk -v limit="$longest" '
    function indentation(s) { match(s, /^ */); return RLENGTH }
    FNR == 1 { inside = 0; sig = "" }
    {
      line = $0
      sub(/[ \t]+$/, "", line)
      if (inside) {
        if (line == closing) {
          n = FNR - first + 1
          if (n > limit) printf "%s\t%d\t%s\t%d\n", FILENAME, first, name, n
          inside = 0
        }
        next
      }
      trimmed = line
      sub(/^ +/, "", trimmed)
      if (trimmed == "") { sig = ""; next }
      if (trimmed ~ /^(\/\/|#|\*|\/\*)/) next
      if (sig == "") {
        if (trimmed !~ /\(/) next
        if (trimmed ~ /^(if|for|while|switch|else|do|return|case|namespace|class|struct|enum|union|using|typedef|static_assert)[ (]/) next
        sig = trimmed; first = FNR; depth = indentation(line)
      } else {
        sig = sig " " trimmed
      }
      if (line ~ /[;}]$/) { sig = ""; next }
      if (line ~ /\{$/) {
        head = sig
        sub(/\(.*/, "", head)
        if (head ~ /=/ && head !~ /operator/) { sig = ""; next }
        count = split(head, words, /[ \t*&]+/)
        name = words[count]
        closing = sprintf("%*s}", depth, "")
        inside = 1
        sig = ""
      }
    }' "$@"
}

if ((${#products[@]} > 0)); then
  while IFS=$'\t' read -r file line name length; do
    what="$file:$line $name is $length lines (at most $longest)"
    if [[ $file == align/* ]]; then
      align_problem "$what"
    else
      echo "layers: note: $what"
      notes=$((notes + 1))
    fi
  done < <(long_functions "${products[@]}")
fi

if ((checked == 0)); then
  echo "layers: no source file found under $top"
  exit 1
fi
if ((bad > 0)); then
  echo "layers: $bad violation(s) in $checked files"
  exit 1
fi
if [[ $align_warn_only == 1 ]]; then
  echo "layers: $checked files checked; none includes a higher layer or a test helper" \
       "(align/'s ranks and lengths only noted: $notes note(s))"
else
  echo "layers: $checked files checked; none includes a higher layer, a higher rank of align/" \
       "or a test helper, and no function of align/ is over $longest lines ($notes note(s))"
fi
