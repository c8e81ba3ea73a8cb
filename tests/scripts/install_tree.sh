#!/usr/bin/env bash
# Installs the project as a user does and uses only the installed copy:
# configures and builds the source in a build folder of its own, runs
# `cmake --install BUILD --prefix P`, moves the build folder away, then runs
# tests/consumer/check_installed.sh on P (the programs from P/bin on PATH,
# the example, man -M P/share/man, a host program built against the CMake
# package and the pkg-config file).
# Usage: install_tree.sh BUILD_DIR SOURCE_DIR; exit 125 (skipped) in the
# sanitizer build, which this would only repeat.
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
plain_build_only
work=$(mktemp -d "${TMPDIR:-/tmp}/install_tree.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCHIMFORGE_TESTS=OFF > "$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "FAIL: configure"; exit 1; }
cmake --build "$work/build" -j 4 --target programs > "$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; echo "FAIL: build"; exit 1; }
cmake --install "$work/build" --prefix "$work/prefix" > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
# Nothing installed may still need the build folder.
mv "$work/build" "$work/build.moved"
mkdir "$work/check"
bash "$src/tests/consumer/check_installed.sh" "$work/prefix" "$src" "$work/check"
