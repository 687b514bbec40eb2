#!/usr/bin/env bash
# The main job: install what is missing, build, and run qx4r on the simulated workstation.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
mkdir -p build
bash tools/build.sh build > build/build.log 2>&1 || { tail -50 build/build.log; exit 1; }
exec build/bin/qx4r "$@"
