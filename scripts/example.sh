#!/usr/bin/env bash
# Builds the programs, runs chimforge on the bundled example data in
# examples/ and chimview on its outputs (examples/out/, examples/out/view/).
set -eu
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target programs
bash examples/run.sh build/src/chimforge/chimforge
# The review bundle and report of the run.
build/src/chimview/chimview examples/out/fusion_genes.fa examples/out/fusion_genes.gtf \
  examples/out/fusion_genes.profile examples/out/fusion_genes.sam examples/out/view
echo "  view/                 chimview's bundle: igv_session.xml (IGV: File > Open Session), report.html"
