#!/usr/bin/env bash
# Installs the igv.js build that chimview inlines into report.html: the
# version pinned in src/chimview/report/package-lock.json, with `npm ci`.
# Installs Node.js and npm (Debian packages nodejs, npm) first when npm is
# missing and this runs as root; otherwise names them and stops.
set -eu
cd "$(dirname "$0")/../src/chimview/report"
want=$(sed -n 's/^ *"igv": "\(.*\)"$/\1/p' package.json)
have=$(sed -n 's/^ *"version": "\(.*\)",$/\1/p' node_modules/igv/package.json 2>/dev/null | head -1)
[ -n "$want" ] && [ "$have" = "$want" ] && [ -s node_modules/igv/dist/igv.min.js ] && exit 0
if ! command -v npm >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing: nodejs npm"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq nodejs npm >/dev/null
  else
    echo "missing Debian packages: nodejs npm (for igv.js in chimview's report)" >&2
    echo "install them with: sudo apt-get install -y nodejs npm" >&2
    exit 1
  fi
fi
echo "installing igv.js $want (npm ci in src/chimview/report)"
npm ci --no-audit --no-fund --loglevel=error >/dev/null
