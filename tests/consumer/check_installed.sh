#!/usr/bin/env bash
# Uses an installed chimforge as a user would, with nothing from a build
# folder: check_installed.sh PREFIX SOURCE_DIR WORK_DIR
#  - every installed program is the one found on PATH (PREFIX/bin first) and
#    answers --version with "NAME VERSION (htslib X.Y)";
#  - the example of examples/ run with the installed chimforge writes every
#    output byte for byte as the convert_example golden says, and the
#    installed pairflip swaps the e2e example file as its golden says;
#  - every installed man page renders with `man -M PREFIX/share/man`, with
#    no warning from the formatter (CHECK_MAN=0 leaves this out);
#  - tests/consumer builds against the installed CMake package (found under
#    PREFIX, not elsewhere), also where pkg-config is missing, and against
#    the pkg-config file, and each build parses a SAM line with the library
#    and copies its splice way with the junction library, whose headers are
#    included as "JunctionSeed.h" and as <chimrec/JunctionSeed.h>.
# Prints what failed and exits 1 on the first failure.
set -eu
prefix=$1
src=$(cd "$2" && pwd)
work=$3
export PATH="$prefix/bin:/usr/bin:/bin"
fail() { echo "FAIL: $*"; exit 1; }
version=$(sed -n 's/^project(chimforge VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"

for prog in chimforge pairflip chimview; do
  [ -e "$prefix/bin/$prog" ] || continue
  [ "$(command -v $prog)" = "$prefix/bin/$prog" ] || fail "$prog on PATH is $(command -v $prog), not $prefix/bin/$prog"
  line=$($prog --version) || fail "$prog --version: status $?"
  [[ "$line" =~ ^$prog\ ${version//./\\.}\ \(htslib\ [0-9]+\.[0-9]+[^\ \(\)]*\)$ ]] || fail "$prog --version printed '$line'"
  # The man page of every installed program renders without warnings
  # (CHECK_MAN=0: not where dpkg does not install man pages).
  [ "${CHECK_MAN:-1}" = 0 ] && continue
  [ -f "$prefix/share/man/man1/$prog.1" ] || fail "no man page for $prog"
  MANWIDTH=80 man --warnings -M "$prefix/share/man" "$prog" > "$work/$prog.man" 2> "$work/$prog.man.err" ||
    fail "man -M $prefix/share/man $prog: status $?: $(cat "$work/$prog.man.err")"
  [ ! -s "$work/$prog.man.err" ] || fail "man $prog warns: $(cat "$work/$prog.man.err")"
  grep -q "^NAME" "$work/$prog.man" && grep -q "EXIT STATUS" "$work/$prog.man" || fail "man $prog: no NAME or EXIT STATUS section"
done
for prog in chimforge pairflip; do [ -x "$prefix/bin/$prog" ] || fail "$prefix/bin/$prog is not installed"; done

# The README's example, with the installed chimforge.
golden=$src/tests/e2e/chimforge/convert_example/expected
cp -r "$src/examples" "$work/examples"
rm -rf "$work/examples/out"
bash "$work/examples/run.sh" "$prefix/bin/chimforge" "$work/example_out" > "$work/example.log" 2>&1 ||
  { cat "$work/example.log"; fail "the example run failed"; }
for f in "$golden"/files/*; do
  cmp -s "$f" "$work/example_out/$(basename "$f")" || fail "example output $(basename "$f") differs from the golden"
done
head -n "$(wc -l < "$golden/stdout")" "$work/example.log" | cmp -s - "$golden/stdout" || fail "example standard output differs"

pcase=$src/tests/e2e/pairflip/example_trailing_blank_tab
(cd "$work" && pairflip "$pcase/in/in.txt" pairflip_out.txt) || fail "pairflip: status $?"
cmp -s "$work/pairflip_out.txt" "$pcase/expected/files/out.txt" || fail "pairflip output differs from its golden"

# A host program of the library, through the CMake package and pkg-config.
sam_line=$(printf 'r1/1\t99\tchr7\t1000\t60\t5S10M5N20M2I3M\t=\t1200\t250\tACGTACGTAC\tIIIIIIIIII\tNM:i:1')
expected=$(printf 'r1/1 chr7 1000 1037\nway chr7 1000: 4 blocks, 1 copied, GTACGTACGT\nsam_field %s (htslib' "$version")
cmake -S "$src/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" > "$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; fail "configuring tests/consumer failed"; }
found=$(sed -n 's/^chimrec_DIR:PATH=//p' "$work/consumer/CMakeCache.txt")
[ "$found" = "$prefix/lib/cmake/chimrec" ] || fail "find_package found chimrec in '$found', not under $prefix"
cmake --build "$work/consumer" >> "$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "building tests/consumer failed"; }
out=$("$work/consumer/sam_field" "$sam_line") || fail "sam_field: status $?"
[[ "$out" == "$expected"* ]] || fail "sam_field printed '$out'"

# Without pkg-config the package finds htslib's header and library itself.
cmake -S "$src/tests/consumer" -B "$work/consumer_nopc" -DCMAKE_PREFIX_PATH="$prefix" \
  -DPKG_CONFIG_EXECUTABLE="$work/no-pkg-config" > "$work/consumer_nopc.log" 2>&1 &&
  cmake --build "$work/consumer_nopc" >> "$work/consumer_nopc.log" 2>&1 ||
  { cat "$work/consumer_nopc.log"; fail "tests/consumer without pkg-config failed"; }
grep -q '^CHIMREC_HTSLIB_LIBRARY:FILEPATH=/' "$work/consumer_nopc/CMakeCache.txt" || fail "without pkg-config, htslib was not looked up by find_library"
out=$("$work/consumer_nopc/sam_field" "$sam_line") || fail "sam_field (no pkg-config): status $?"
[[ "$out" == "$expected"* ]] || fail "sam_field (no pkg-config) printed '$out'"

pc_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs chimrec) || fail "pkg-config chimrec failed"
[ "$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --modversion chimrec)" = "$version" ] || fail "chimrec.pc has another version"
# shellcheck disable=SC2086
c++ -std=c++17 "$src/tests/consumer/main.cpp" $pc_flags -o "$work/sam_field_pc" > "$work/pc.log" 2>&1 ||
  { cat "$work/pc.log"; fail "building with pkg-config flags '$pc_flags' failed"; }
out=$("$work/sam_field_pc" "$sam_line") || fail "sam_field (pkg-config): status $?"
[[ "$out" == "$expected"* ]] || fail "sam_field (pkg-config) printed '$out'"
echo "installed tree under $prefix: programs, example, man pages, CMake package and pkg-config file work"
