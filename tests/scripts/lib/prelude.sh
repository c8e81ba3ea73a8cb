# Sourced by the script checks, with their own arguments (BUILD_DIR
# SOURCE_DIR): sets `build` and `src` to those folders' absolute paths and
# gives the skips and the work folder the checks share.
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)

# Skips (status 125) in the sanitizer build: real clients run once, in the
# plain build.
plain_build_only() {
  if grep -q '^CHIMFORGE_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "skipped in the sanitizer build"
    exit 125
  fi
}

# Skips (status 125) when one of the programs named is not installed.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed; skipped"; exit 125; }
  done
}

# Makes a fresh work folder NAME.XXXXXX under $TMPDIR (or /tmp), sets `work`
# to it and moves there; it is removed at exit unless KEEP is set.
enter_work_dir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
  cd "$work"
}

# Keeps htslib from looking a CRAM reference up on the network or in a
# cache: call after enter_work_dir.
no_reference_lookup() {
  export REF_PATH=$work/no_refs REF_CACHE=$work/no_refs
}

# Copies the example's candidates, annotation and chromosome folder into the
# current folder.
copy_example_inputs() {
  cp "$src/examples/fusions.txt" "$src/examples/annotation.gtf" .
  cp -r "$src/examples/chroms" chroms
}
