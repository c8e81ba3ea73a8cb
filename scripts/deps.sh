#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# As root it installs them with apt-get; otherwise it names them and stops.
set -eu
need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for cmd_pkg in g++:g++ make:make cmake:cmake; do
  cmd=${cmd_pkg%%:*}; pkg=${cmd_pkg#*:}
  command -v "$cmd" >/dev/null 2>&1 || need+=("$pkg")
done
for pkg in libgtest-dev libhts-dev pkgconf ${EXTRA_DEPS:-}; do
  have_pkg "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing: ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "missing Debian packages: ${need[*]}" >&2
    echo "install them with: sudo apt-get install -y ${need[*]}" >&2
    exit 1
  fi
fi
# The igv.js build of chimview's report.
bash "$(dirname "$0")/report_deps.sh"
