#!/usr/bin/env bash
# Real X11 programs on the suite's libGL.so.1 under a virtual X server: glxgears (Debian's
# mesa-utils, built against the system's libGL) and the freeglut example of this tree. Each must
# run, print its frame rate and show its picture; nothing of another OpenGL implementation may
# be loaded. Pictures land in OUT.
#   programs.sh LIBDIR BINDIR OUT
set -euo pipefail
lib=$1 bin=$2 out=$3
for tool in Xvfb glxgears xwd convert; do
  command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
mkdir -p "$out"
export QX4R_ROOT=$out/workstation QX4R_REGISTRY=$out/workstation.reg

# Xvfb picks a free display number itself and writes it to the descriptor it is given: with
# other servers starting at the same time, a number chosen here could be taken before it binds.
rm -f "$out/display"
exec 3> "$out/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp > "$out/xvfb.log" 2>&1 &
server=$!
exec 3>&-
trap 'kill $server 2> /dev/null; wait $server 2> /dev/null || true' EXIT
for _ in $(seq 200); do [ -s "$out/display" ] && break; sleep 0.05; done
number=$(tr -dc 0-9 < "$out/display")
[ -n "$number" ] || { echo "FAIL: Xvfb did not start: $(cat "$out/xvfb.log")"; exit 1; }
for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$number ] && break; sleep 0.05; done
sleep 0.2
export DISPLAY=:$number

fail() { echo "FAIL: $*"; exit 1; }

# The program's own libGL.so.1 is ours, and no other OpenGL library comes along.
gears=$(command -v glxgears)
# (ldd's output is taken whole first: grep -q stops reading at its match, and under pipefail the
# writer's broken pipe would fail the check at random.)
libraries=$(LD_LIBRARY_PATH=$lib ldd "$gears")
grep -q "libGL.so.1 => $lib/libGL.so.1" <<< "$libraries" || fail "ldd: glxgears does not find $lib/libGL.so.1"
LD_DEBUG=files LD_LIBRARY_PATH=$lib timeout 10 glxgears -geometry 64x64 > /dev/null 2> "$out/ld-debug.log" &
gearsProbe=$!
sleep 2
kill $gearsProbe 2> /dev/null || true
wait $gearsProbe 2> /dev/null || true
others=$(grep -E "file=[^ ]*(libGLX|libGLdispatch|libglapi|_dri\.so|libgallium|libEGL_mesa|libGLX_mesa|/libGL\.so)" "$out/ld-debug.log" | grep -v "file=$lib/" || true)
[ -z "$others" ] || fail "another OpenGL implementation was loaded: $others"
grep -q "file=$lib/libGL.so.1" "$out/ld-debug.log" || grep -q "$lib/libGL.so.1" "$out/ld-debug.log" || fail "LD_DEBUG shows no $lib/libGL.so.1"
echo "ok: glxgears loads $lib/libGL.so.1 and no other OpenGL library"

# glxgears prints its frame rate every five seconds; the picture is taken while it runs.
LD_LIBRARY_PATH=$lib timeout 7 glxgears > "$out/glxgears.out" 2>&1 &
gearsRun=$!
sleep 5.5
xwd -root -silent | convert xwd:- -crop 300x300+0+0 +repage "$out/glxgears.png"
status=0
wait $gearsRun || status=$?
[ $status -eq 0 ] || [ $status -eq 124 ] || fail "glxgears ended with status $status: $(cat "$out/glxgears.out")"
grep -E "frames in [0-9.]+ seconds = [0-9.]+ FPS" "$out/glxgears.out" || fail "glxgears printed no frame rate: $(cat "$out/glxgears.out")"

# The freeglut example: its own frame count, then the background at the top and the floor at
# the bottom of its picture (taken again until the first frames are there, on a slow machine).
LD_LIBRARY_PATH=$lib timeout 60 "$bin/lit_shapes" > "$out/lit_shapes.out" 2>&1 &
shapes=$!
pixel() { convert "$out/lit_shapes.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:; }
shown=no
for _ in $(seq 20); do
  sleep 1
  xwd -root -silent | convert xwd:- -crop 320x240+0+0 +repage "$out/lit_shapes.png"
  top=$(pixel 160 8)
  floor=$(pixel 10 232)
  if { [ "$top" = "12,12,20" ] || [ "$top" = "13,13,20" ]; } && [ "$floor" != "$top" ] && [ "$floor" != "0,0,0" ]; then
    shown=yes
    break
  fi
done
kill $shapes 2> /dev/null || true
wait $shapes 2> /dev/null || true
[ $shown = yes ] || fail "lit_shapes: background at the top is $top, the floor at the bottom $floor"
echo "ok: lit_shapes shows its picture (background $top, floor $floor)"
LD_LIBRARY_PATH=$lib timeout 60 "$bin/lit_shapes" --frames 30 > "$out/lit_shapes.out" 2>&1 || fail "lit_shapes failed: $(cat "$out/lit_shapes.out")"
grep -E "30 frames in" "$out/lit_shapes.out" || fail "lit_shapes printed no frame rate"
