#!/usr/bin/env bash
# Configures and builds one build tree: tools/build.sh DIR [cmake options...]
# The configure log stays inside the tree, as DIR/configure.log. QX4R_JOBS caps the parallel
# compiles (default: one per processor).
set -euo pipefail
dir=$1
shift
jobs=${QX4R_JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$dir"
cmake -S "$(dirname "$0")/.." -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log"; exit 1; }
cmake --build "$dir" -j"$jobs"
