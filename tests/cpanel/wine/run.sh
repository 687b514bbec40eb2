#!/usr/bin/env bash
# Shows the control panel's real Win32 page and its Configure dialog under wine on a virtual X
# display, in English and in Japanese, and the Details dialog; takes a screenshot of each and
# checks it: the window texts the page and the dialog must show, and a picture that is not
# blank. Before that, the COM server's answers and the page's actions through its controls.
#
#   tests/cpanel/wine/run.sh BUILD_WIN_DIR [OUT_DIR]
#
# Skips (exit 0, with the reason) when wine, Xvfb or xwd is missing or wine cannot start.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
out=${2:-$build/cpanel-wine}
mkdir -p "$out"
out=$(cd "$out" && pwd)  # the host runs in another folder

skip() { echo "control panel under wine: skipped: $*"; exit 0; }
command -v wine > /dev/null || skip "wine is not installed (tools/install-deps.sh installs it)"
command -v Xvfb > /dev/null || skip "Xvfb is not installed"
command -v xwd > /dev/null || skip "xwd is not installed (x11-apps)"
command -v python3 > /dev/null || skip "python3 is not installed"
dll=$build/cpanel/qx4rctrl.dll
host=$build/tests/cpanel/wine/qx4rsheet.exe
for file in "$dll" "$host"; do
  [ -f "$file" ] || { echo "control panel under wine: $file is missing; build the Windows tree first"; exit 1; }
done

# The version every file of the suite carries.
version=$(awk '/#define QX4R_VERSION_(MAJOR|MINOR|PATCH|BUILD) / {printf "%s%s", sep, $3; sep="."}' \
  "$source_dir/common/version.h")

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k > /dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of its own, whichever number is free.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || skip "Xvfb did not start: $(tail -1 "$work/xvfb.log")"
export DISPLAY=:$(cat "$work/display")

export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  started=$(date +%s)
  timeout 300 wineboot -i > "$work/wineboot.log" 2>&1 && timeout 120 wineserver -w ||
    skip "wine cannot start: $(tail -1 "$work/wineboot.log")"
  echo "control panel under wine: wine prefix made in $(( $(date +%s) - started )) s"
fi
# Installed as a setup would: the client driver and the miniport in the system folders, so
# the page reads their version resources.
system32=$WINEPREFIX/drive_c/windows/system32
mkdir -p "$system32/drivers"
[ -f "$build/icd/qx4rogl.dll" ] && cp "$build/icd/qx4rogl.dll" "$system32/"
[ -f "$build/miniport/qx4r.sys" ] && cp "$build/miniport/qx4r.sys" "$system32/drivers/"
cp "$dll" "$host" "$work/"

# What each picture must show, one text per line.
expected_en_page="ORV QX4R
ORV 3D Graphics Accelerator QX4RL
Driver Version:
Current Setting:
Standard
Maximum performance
Unigraphics / U-Graph
&Modify
&Default
Du&plicate
Re&name
&Remove
WARNING! version mismatched
qx4rogl.dll - $version
qx4rctrl.dll - $version
qx4r.sys - $version"
expected_ja_page="ORV QX4R
ORV 3Dグラフィックスアクセラレータ QX4RL
ドライバのバージョン:
現在の設定:
Standard
値の変更(&M)
既定値(&D)
コピー(&P)
名前の変更(&N)
削除(&R)"
expected_en_configure="window
Modify
Ignore V-sync on swap
Disable glFinish()
Ignore smoothing for stippled line
Ignore smoothing for polygon
Ignore nicest for fog
Ignore linear filter
Ignore Mipmaping
Ignore multi-color &cursor(need restart)
Enable lighting cache
Enable &displaylist cache
&Size:
Disable pipeline for GDI
OpenGL1.1 compatible SpotDirectionMatrix
OK
Cancel"
expected_ja_configure="値の変更
glFinish()を無効にする
ディスプレイリストキャッシュを使う(&D)
サイズ(&S):
OpenGL1.1互換のSpotDirectionMatrix
キャンセル"

expected_en_details="Details for \"Standard\"
Base:
row 0 ProfileLevel | 0x00000000 | 0x00000000 | 0x00000000 | 0x00000000
TerminateMode | 0x00000023 | 0x00000023 | 0x00000023 | 0x00000023
DumpFileName | QX4RFW.log | QX4RFW.log | QX4RFW.log | QX4RFW.log
row 35  |  |  |  | 
row 36 EnableOpenGL | 0x00000001
NCLLimit | 0x00000005 | 0x00000005 | 0x00000005 | 0x00000005"

passed=0
failed=0

# The COM server: load check, class factory, interfaces, object count.
if (cd "$work" && timeout 90 wine qx4rsheet.exe --check-server > "$out/server.txt" 2>&1); then
  echo "control panel under wine: COM server: ok ($(grep -c '^ok ' "$out/server.txt") answers)"
  passed=$((passed + 1))
else
  echo "control panel under wine: COM server: FAILED:"
  grep -v '^ok ' "$out/server.txt"
  failed=$((failed + 1))
fi

# The page's actions through its controls, with their effect on the registry.
if (cd "$work" && timeout 90 wine qx4rsheet.exe --check-page > "$out/page-actions.txt" 2>&1); then
  echo "control panel under wine: page actions: ok ($(grep -c '^ok ' "$out/page-actions.txt") checks)"
  passed=$((passed + 1))
else
  echo "control panel under wine: page actions: FAILED:"
  grep -v '^ok ' "$out/page-actions.txt"
  failed=$((failed + 1))
fi

for run in en-page en-configure en-details ja-page ja-configure; do
  language=${run%%-*}
  dialog=${run#*-}
  name=$run
  locale=en_US.UTF-8
  [ "$language" = ja ] && locale=ja_JP.UTF-8  # the ANSI code page of a Japanese system: 932
  rm -f "$work/$name.ready"
  (cd "$work" && LANG=$locale LC_ALL=$locale timeout 90 wine qx4rsheet.exe --language "$language" \
     --dialog "$dialog" --texts "$out/$name.txt" --ready "$work/$name.ready" --seconds 6 --setup-registry \
     > "$work/$name.log" 2>&1) &
  wine_pid=$!
  for _ in $(seq 1 120); do [ -f "$work/$name.ready" ] && break; sleep 0.5; done
  problem=
  if [ -f "$work/$name.ready" ]; then
    sleep 0.5
    xwd -root -silent > "$work/$name.xwd" || problem="xwd failed"
  else
    problem="the host did not show its window: $(tail -2 "$work/$name.log" | tr '\n' ' ')"
  fi
  wait "$wine_pid"
  if [ -z "$problem" ]; then
    height=
    read -r _ x y width height _ < <(grep '^window ' "$out/$name.txt" 2> /dev/null | head -1)
    if [ -z "$height" ]; then
      problem="the host wrote no window"
    else
      python3 "$here/picture.py" "$work/$name.xwd" "$out/$name.png" "$x" "$y" "$width" "$height" ||
        problem="the picture is blank"
    fi
  fi
  if [ -z "$problem" ]; then
    expected_var=expected_${language}_${dialog}
    while IFS= read -r text; do
      grep -qF -- "$text" "$out/$name.txt" || problem="${problem}missing text '$text'; "
    done <<< "${!expected_var}"
  fi
  if [ -z "$problem" ]; then
    echo "control panel under wine: $name: ok ($out/$name.png)"
    passed=$((passed + 1))
  else
    echo "control panel under wine: $name: FAILED: $problem"
    failed=$((failed + 1))
  fi
done
echo "control panel under wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
