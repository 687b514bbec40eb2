#!/usr/bin/env bash
# Frames per second of real X11 programs on the suite's libGL.so.1 (GP path and host path)
# against the same programs on the system's own libGL (Mesa's llvmpipe), in one run on one
# virtual X server: glxgears at its default size, and the freeglut example.
#   bench/glx_fps.sh [BUILD]          (BUILD defaults to build)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
lib=$build/lib
for tool in Xvfb glxgears; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 2; }
done
work=$(mktemp -d)
number=$(( 8000 + $$ % 1000 ))
while [ -e /tmp/.X$number-lock ]; do number=$(( number + 1 )); done
Xvfb :$number -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
server=$!
trap 'kill $server 2> /dev/null; wait $server 2> /dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$number ] && break; sleep 0.05; done
sleep 0.2
export DISPLAY=:$number vblank_mode=0
export QX4R_ROOT=$work/root QX4R_REGISTRY=$work/registry.reg

# glxgears reports every five seconds; the second report is past the start-up.
gears() {
  timeout 11 glxgears > "$work/gears.out" 2>&1 || true
  grep -E "frames in" "$work/gears.out" | sed -n 2p | sed -E 's/.*= ([0-9.]+) FPS/\1/'
}
shapes() {
  [ -x "$build/bin/lit_shapes" ] || { echo "-"; return; }
  timeout 60 "$build/bin/lit_shapes" --frames 2000 2>&1 | sed -nE 's/.*= ([0-9.]+) FPS/\1/p'
}
run() {  # label, then environment assignments
  local label=$1
  shift
  local g s
  g=$(env "$@" bash -c "$(declare -f gears); work=$work; gears")
  s=$(env "$@" bash -c "$(declare -f shapes); work=$work; build=$build; shapes")
  printf "%-34s %12s %12s\n" "$label" "${g:--}" "${s:--}"
  echo "${g:-0} ${s:-0}" > "$work/$label.fps"
}
printf "%-34s %12s %12s\n" "libGL" "glxgears" "lit_shapes"
# The system's own libGL: our folder is not in the path; Mesa draws with llvmpipe.
run "system libGL (llvmpipe)" X=system LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe
run "suite libGL.so.1, GP path" X=gp LD_LIBRARY_PATH="$lib"
run "suite libGL.so.1, host path" X=host LD_LIBRARY_PATH="$lib" ORV_GL_UseSoftware=1
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a > 0) printf "%.2f", a / b; else print "-" }'; }
read -r sg ss < "$work/system libGL (llvmpipe).fps"
read -r gg gs < "$work/suite libGL.so.1, GP path.fps"
read -r hg hs < "$work/suite libGL.so.1, host path.fps"
echo "ratio to llvmpipe: GP path glxgears $(ratio "$gg" "$sg"), lit_shapes $(ratio "$gs" "$ss");" \
     "host path glxgears $(ratio "$hg" "$sg"), lit_shapes $(ratio "$hs" "$ss")"
