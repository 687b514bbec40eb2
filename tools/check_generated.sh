#!/usr/bin/env bash
# Regenerates the entry-point tables into a scratch tree and fails when they differ from the
# checked-in ones: the generator and its output must never drift apart.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
header=${1:-/usr/include/GL/gl.h}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tools/gen" "$scratch/common" "$scratch/icd/dispatch" "$scratch/icd/frame"
cp "$top/tools/gen/gen_gl_api.py" "$scratch/tools/gen/"
python3 "$scratch/tools/gen/gen_gl_api.py" "$header" > /dev/null
status=0
for table in common/gl_api.inc icd/dispatch/begin_end.inc icd/frame/ops_slots.inc; do
  if ! diff -u "$top/$table" "$scratch/$table"; then
    echo "generated table check: $table differs from what tools/gen/gen_gl_api.py writes" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "generated table check: the tables match their generator"
exit $status
