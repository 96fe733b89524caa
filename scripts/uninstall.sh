#!/usr/bin/env bash
# Removes what the last install from this build tree put in place (scripts/install.sh or
# `cmake --install`), as its install manifest lists it: usage scripts/uninstall.sh [MANIFEST]
# (default build/install_manifest.txt). The listed files go, and so do the plug-in's own folders once
# empty (the bundles, share/doc/quorvane); the shared folders (~/.vst3, ~/.lv2, bin, share/...) and
# everything else in them stay. DESTDIR applies as it did to the install.
set -euo pipefail
if [ $# -gt 0 ]; then
  manifest=$(realpath -m -- "$1")
  cd "$(dirname "$0")/.."
else
  cd "$(dirname "$0")/.."
  manifest=${BUILD_DIR:-build}/install_manifest.txt
fi
destdir=${DESTDIR:-}

if [ ! -f "$manifest" ]; then
  echo "uninstall: $manifest not found: nothing was installed from this build tree, or it was removed already" >&2
  exit 1
fi

# Files under a folder this user cannot write need root. (The manifest ends without a newline.)
if [ "$(id -u)" -ne 0 ]; then
  while IFS= read -r file || [ -n "$file" ]; do
    if [ -n "$file" ] && [ -e "$destdir$file" ] && [ ! -w "$(dirname "$destdir$file")" ]; then
      exec sudo DESTDIR="$destdir" "$0" "$manifest"
    fi
  done <"$manifest"
fi

own_folder() {
  case $1 in
    */Quorvane.vst3 | */Quorvane.vst3/* | */Quorvane.lv2 | */Quorvane.lv2/* | */share/doc/quorvane) return 0 ;;
    *) return 1 ;;
  esac
}

removed=0
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  path=$destdir$file
  if [ -f "$path" ] || [ -L "$path" ]; then
    rm -f -- "$path"
    removed=$((removed + 1))
  fi
  folder=$(dirname "$path")
  while own_folder "$folder" && [ -d "$folder" ] && rmdir -- "$folder" 2>/dev/null; do
    folder=$(dirname "$folder")
  done
done <"$manifest"

rm -f -- "$manifest"
echo "uninstall: removed $removed files listed in $manifest"
