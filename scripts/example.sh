#!/usr/bin/env bash
# Builds the programs and runs chimforge on the bundled example data in
# examples/.
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target programs
bash examples/run.sh build/src/chimforge/chimforge
