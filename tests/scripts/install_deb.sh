#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) from a build folder of its own,
# installs it with `apt-get install ./chimforge_*.deb`, checks that its
# dependencies came from dpkg-shlibdeps (libhts3 among them), and runs
# tests/consumer/check_installed.sh on /usr (the programs from /usr/bin, the
# example, the man pages, a host program built against the packaged library).
# The package is removed again on every way out, so that no installed copy is
# left for other tests to find on PATH.
# Usage: install_deb.sh BUILD_DIR SOURCE_DIR; exit 125 (skipped) in the
# sanitizer build, and when not root or without apt-get.
set -eu
. "$(dirname "$0")/lib/prelude.sh" "$@"
plain_build_only
if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "skipped: installing a package needs root and apt-get"; exit 125
fi
if dpkg-query -W -f='${Status}' chimforge 2>/dev/null | grep -q 'install ok installed'; then
  echo "FAIL: a chimforge package is installed already; remove it first (apt-get remove chimforge)"; exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/install_deb.XXXXXX")
# apt-get reads a local package as the user _apt: the folder must be open to it.
chmod 755 "$work"
apt_quiet() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"; }
cleanup() {
  if dpkg-query -W -f='${Status}' chimforge 2>/dev/null | grep -q 'install ok installed'; then
    apt_quiet remove --purge chimforge > /dev/null 2>&1 || echo "could not remove the chimforge package"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCHIMFORGE_TESTS=OFF > "$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; echo "FAIL: configure"; exit 1; }
cmake --build "$work/build" -j 4 --target programs > "$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; echo "FAIL: build"; exit 1; }
(cd "$work/build" && cpack -G DEB -B "$work/deb") > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
debs=("$work"/deb/chimforge_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { ls "$work/deb"; echo "FAIL: not one chimforge_*.deb"; exit 1; }
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libhts3 libc6 libstdc++6; do
  [[ ", $depends," == *", $lib "* ]] || { echo "FAIL: Depends '$depends' lacks $lib"; exit 1; }
done

# The man pages are in the package, even where dpkg is told not to install
# any (path-exclude, as in slim container images); check_installed then
# leaves them out.
listing=$(dpkg-deb -c "$deb")
for prog in chimforge pairflip; do
  grep -q " ./usr/share/man/man1/$prog.1$" <<< "$listing" || { echo "FAIL: the package holds no man page for $prog"; exit 1; }
done
if grep -Eqs '^path-exclude[= ]+/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
  export CHECK_MAN=0
fi

(cd "$work/deb" && apt_quiet install "./$(basename "$deb")") > "$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; echo "FAIL: apt-get install ./$(basename "$deb")"; exit 1; }
rm -rf "$work/build"
mkdir "$work/check"
bash "$src/tests/consumer/check_installed.sh" /usr "$src" "$work/check"

apt_quiet remove --purge chimforge > "$work/remove.log" 2>&1 || { cat "$work/remove.log"; echo "FAIL: apt-get remove"; exit 1; }
for f in /usr/bin/chimforge /usr/bin/pairflip /usr/lib/libchimrec.a /usr/include/chimrec /usr/lib/cmake/chimrec; do
  [ ! -e "$f" ] || { echo "FAIL: $f is left after the package was removed"; exit 1; }
done
echo "the package installs, works from /usr and removes cleanly"
