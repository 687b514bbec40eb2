#!/usr/bin/env bash
# The suite side by side with Mesa's software renderers, same OpenGL 1.1 workloads, in one run:
# the GP path, the host path, the GP path with Nop 8 (the driver alone), and, when the
# off-screen Mesa library was found at configure time, llvmpipe, llvmpipe on one thread and
# softpipe, each in its own process. Medians of five runs; then each column's ratio to llvmpipe.
#   bash bench/compare.sh [BUILD] [COLUMN...]     (BUILD defaults to build;
#                                                  columns: gp host nop llvmpipe llvmpipe1 softpipe
#                                                  gp1 gp8)
# The board has as many geometry processors at work as the miniport enables: with the fresh
# registry each run makes, all that are fitted, four on the stand-in board. gp1 and gp8 are the
# GP path on a board with one and with eight (QX4R_GP_COUNT).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
columns=("$@")
[ ${#columns[@]} -gt 0 ] || columns=(gp host nop llvmpipe llvmpipe1 softpipe)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_column() {
  local column=$1 out=$work/$1
  case $column in
    gp|host|nop) "$build/bench/compare_bench" "$column" > "$out" ;;
    gp1) QX4R_GP_COUNT=1 "$build/bench/compare_bench" gp > "$out" ;;
    gp8) QX4R_GP_COUNT=8 "$build/bench/compare_bench" gp > "$out" ;;
    llvmpipe|llvmpipe1|softpipe)
      if [ ! -x "$build/bench/compare_osmesa" ]; then
        echo "(no off-screen Mesa library: $column left out)" >&2
        return 1
      fi
      case $column in
        llvmpipe) env -u LP_NUM_THREADS GALLIUM_DRIVER=llvmpipe "$build/bench/compare_osmesa" > "$out" ;;
        llvmpipe1) env LP_NUM_THREADS=1 GALLIUM_DRIVER=llvmpipe "$build/bench/compare_osmesa" > "$out" ;;
        softpipe) env -u LP_NUM_THREADS GALLIUM_DRIVER=softpipe "$build/bench/compare_osmesa" > "$out" ;;
      esac ;;
    *) echo "unknown column $column" >&2; return 2 ;;
  esac
}

done_columns=()
for column in "${columns[@]}"; do
  echo "running $column ..." >&2
  if run_column "$column"; then done_columns+=("$column"); else echo "$column failed" >&2; fi
done
[ ${#done_columns[@]} -gt 0 ] || exit 1

echo "cores $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg) (figures are medians of 5)"
cd "$work"
awk -v columns="${done_columns[*]}" '
  BEGIN {
    n = split(columns, col, " ")
    split("tiny culled lit fill blend triangles lit-solids", key, " ")
    label["tiny"] = "tiny triangles, M vertices/s"
    label["culled"] = "same, all culled"
    label["lit"] = "lit (2 lights), M vertices/s"
    label["fill"] = "512x512 smooth depth-tested fill, M pixels/s"
    label["blend"] = "same with blending"
    label["triangles"] = "scene triangles 640x480, fps"
    label["lit-solids"] = "scene lit-solids 640x480, fps"
    head["gp"] = "GP path"; head["host"] = "host path"; head["nop"] = "Nop 8"
    head["gp1"] = "GP, 1 GP"; head["gp8"] = "GP, 8 GPs"
    head["llvmpipe"] = "llvmpipe"; head["llvmpipe1"] = "llvmpipe 1T"; head["softpipe"] = "softpipe"
    for (c = 1; c <= n; ++c) {
      while ((getline line < col[c]) > 0) { split(line, f, " "); value[col[c], f[1]] = f[2] }
    }
    printf "%-46s", "workload"; for (c = 1; c <= n; ++c) printf " %11s", head[col[c]]; printf "\n"
    for (k = 1; k <= 7; ++k) {
      printf "%-46s", label[key[k]]
      for (c = 1; c <= n; ++c) { v = value[col[c], key[k]]; printf " %11s", (v == "" ? "-" : v) }
      printf "\n"
    }
    have = 0; for (c = 1; c <= n; ++c) if (col[c] == "llvmpipe") have = 1
    if (!have) exit
    printf "\nratio to llvmpipe\n%-46s", "workload"
    for (c = 1; c <= n; ++c) if (col[c] != "llvmpipe") printf " %11s", head[col[c]]
    printf "\n"
    for (k = 1; k <= 7; ++k) {
      printf "%-46s", label[key[k]]
      base = value["llvmpipe", key[k]]
      for (c = 1; c <= n; ++c) {
        if (col[c] == "llvmpipe") continue
        v = value[col[c], key[k]]
        if (v == "" || v == "-" || base == "" || base + 0 <= 0) printf " %11s", "-"
        else printf " %10.3fx", v / base
      }
      printf "\n"
    }
  }'
