# Sourced by the benchmark scripts: the packages they need, a Release build of the benchmark
# tools, a scratch directory removed at the end, and hyperfine's medians and their ratios.
# bench_setup NAME BUILD_DIR SCRATCH_PARENT TARGET...: sets here, tool, corvata and scratch.
bench_setup() {
  local name=$1 build=$2 parent=$3
  shift 3
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  # shellcheck source=../scripts/packages.sh
  source "$here/scripts/packages.sh"
  ensure_packages "the benchmarks" hyperfine python3
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -DCORVATA_BENCH=ON >/dev/null  # keep the dir's own settings
  else
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVATA_BENCH=ON \
      -DCORVATA_TESTS=OFF -DCORVATA_QT=OFF >/dev/null
  fi
  cmake --build "$build" --target "$@" >/dev/null
  tool=$build/bench/engine_tool
  corvata=$build/app/corvata
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  scratch=$(mktemp -d "$parent/corvata-$name-bench.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  echo "file system: $(stat -f -c %T "$scratch"), kernel $(uname -r), $(nproc) CPUs"
}

median() {  # the median of command $2 in hyperfine's JSON file $1, in milliseconds
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]; print("%.2f" % (r["median"]*1000))' "$1" "$2"
}
ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }
# random_tree DIR FILES DIRS BYTES: FILES files of BYTES random bytes each, dealt in turn into DIRS
# directories below DIR (at least one), and DIR/vs.txt holding 1: the small-file trees the
# benchmarks time.
random_tree() {
  python3 - "$@" <<'PY'
import os, sys
root, files, dirs, size = sys.argv[1], int(sys.argv[2]), max(1, int(sys.argv[3])), int(sys.argv[4])
for d in range(dirs):
    os.makedirs(os.path.join(root, "d%04d" % d), exist_ok=True)
for i in range(files):
    with open(os.path.join(root, "d%04d" % (i % dirs), "f%07d" % i), "wb") as f:
        f.write(os.urandom(size))
with open(os.path.join(root, "vs.txt"), "w") as f:
    f.write("1\n")
PY
}
