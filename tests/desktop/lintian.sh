#!/bin/sh
# Packs the .deb from a built tree and checks it with lintian: no errors allowed.
# Exits 77 (skipped) where lintian is not installed.
set -eu
build=$1
if ! command -v lintian >/dev/null 2>&1; then
  echo "lintian is not installed: skipped (scripts/deps.sh installs it)"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; exit 1; }
for deb in "$out"/*.deb; do
  echo "lintian $(basename "$deb")"
  lintian --fail-on error --info --tag-display-limit 0 "$deb"
done
