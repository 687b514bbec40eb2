#!/usr/bin/env bash
# Runs the fuzzers for longer than CI does: tools/fuzz.sh [SECONDS] [BUILD_DIR] [FUZZER...]
#   SECONDS    budget of each fuzzer (default 600)
#   BUILD_DIR  a build tree with the fuzzers (default build-asan, made with the sanitizers when
#              it does not exist yet)
#   FUZZER     gp, escape, miniport, config, options, gl (default: all), run two at a time
# Each fuzzer's output goes to BUILD_DIR/fuzz-logs/NAME.log; a failing input is printed with
# the command that replays it. The exit status is non-zero when any fuzzer found something.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
dir=${2:-build-asan}
shift $(( $# > 2 ? 2 : $# ))
fuzzers=("$@")
if [ ${#fuzzers[@]} -eq 0 ]; then
  fuzzers=(gp escape miniport config options gl)
fi
if [ ! -d "$dir" ]; then
  bash tools/build.sh "$dir" -DQX4R_SANITIZE=ON || exit 1
fi
targets=()
for f in "${fuzzers[@]}"; do targets+=("qx4r_fuzz_$f"); done
cmake --build "$dir" -j"$(( $(nproc 2>/dev/null || echo 2) > 8 ? 8 : $(nproc 2>/dev/null || echo 2) ))" --target "${targets[@]}" || exit 1
logs="$dir/fuzz-logs"
mkdir -p "$logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
run() {
  "$dir/bin/qx4r_fuzz_$1" --seconds "$seconds" > "$logs/$1.log" 2>&1
}
i=0
pids=()
names=()
for f in "${fuzzers[@]}"; do
  run "$f" &
  pids+=($!)
  names+=("$f")
  i=$((i + 1))
  if [ $((i % 2)) -eq 0 ]; then
    wait "${pids[-2]}" "${pids[-1]}"
  fi
done
wait
for f in "${names[@]}"; do
  if grep -q "nothing found" "$logs/$f.log"; then
    grep "inputs in" "$logs/$f.log"
  else
    status=1
    echo "== qx4r_fuzz_$f found something (full output in $logs/$f.log):"
    grep -v "^registry: \|^qx4rogl: waited" "$logs/$f.log" | tail -5
  fi
done
exit $status
