#!/usr/bin/env bash
# CI's package check, run as root on the machine itself: builds the Debian package and the archive
# (scripts/package.sh), has lintian judge the package (any error fails), installs it with apt,
# proves what a musician gets works (the renderer runs, lv2ls finds the plug-in in /usr/lib/lv2,
# pluginval at a low strictness loads the installed VST3 and LV2, the desktop entry's command opens
# the application's window under a virtual display), then removes and purges the package and
# checks that nothing of it is left. The package is removed again whatever fails. Refuses to run
# where quorvane is installed already, to leave someone's installation alone.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
lock=/tmp/quorvane-build.lock
started=$SECONDS
step_started=$SECONDS

step() {
  echo "check-package: $1 ($((SECONDS - step_started)) s)"
  step_started=$SECONDS
}
fail() {
  echo "check-package: FAILED: $*" >&2
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  fail "installs the package on this machine, so it runs as root"
fi
if dpkg-query -W -f='${Status}' quorvane 2>/dev/null | grep -q 'install ok installed'; then
  fail "quorvane is installed on this machine already; remove it first (apt-get remove quorvane)"
fi

. scripts/validators.sh
find_validators || fail "pluginval not found in $validators_looked_in (set QUORVANE_TOOLS to its folder)"

./scripts/package.sh >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
deb=$(realpath "$build_dir/packages/quorvane_${version}_amd64.deb")
archive=$build_dir/packages/quorvane-$version-linux-x86_64.tar.gz
[ -f "$deb" ] || fail "$deb was not written"
[ -f "$archive" ] || fail "$archive was not written"
step "package and archive built, version $version"

lintian_log=$build_dir/packages/lintian.log
flock "$lock" lintian --fail-on error --display-info "$deb" >"$lintian_log" 2>&1 || {
  cat "$lintian_log"
  fail "lintian reports errors"
}
step "lintian: no errors ($(grep -c '^W:' "$lintian_log" || true) warnings, $(grep -c '^I:' "$lintian_log" || true) notes; $lintian_log)"

work=$(mktemp -d)
before=$work/before
# What of the package's paths the machine has before, so that removal can be checked against it.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/$' | sort >"$work/paths"
while IFS= read -r path; do
  if [ -e "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$before"

cleanup() {
  if dpkg-query -W quorvane >/dev/null 2>&1; then
    dpkg --purge quorvane >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"
  fail "apt-get install $deb"
}
step "installed with apt-get"

for path in /usr/lib/vst3/Quorvane.vst3/Contents/x86_64-linux/Quorvane.so /usr/lib/lv2/Quorvane.lv2/manifest.ttl \
  /usr/bin/quorvane /usr/bin/quorvane-render /usr/share/applications/quorvane.desktop \
  /usr/share/icons/hicolor/scalable/apps/quorvane.svg /usr/share/icons/hicolor/48x48/apps/quorvane.png \
  /usr/share/doc/quorvane/copyright /usr/share/man/man1/quorvane.1.gz; do
  [ -e "$path" ] || fail "$path is not installed"
done
desktop-file-validate /usr/share/applications/quorvane.desktop || fail "the installed desktop entry is not valid"

[ "$(quorvane-render --version)" = "quorvane-render $version" ] || fail "quorvane-render --version does not say $version"
quorvane-render -o "$work/installed.wav" --seconds 1 --note 1 >/dev/null || fail "the installed renderer does not render"

# lv2ls reads LV2_PATH: only the system folder, so nothing else can answer for the plug-in.
LV2_PATH=/usr/lib/lv2 lv2ls | grep -qx 'urn:farrowgate:quorvane' || fail "lv2ls does not find urn:farrowgate:quorvane in /usr/lib/lv2"
step "installed files, desktop entry, renderer and lv2ls checked"

# A private, empty HOME: JUCE's LV2 hosting must find the plug-in in /usr/lib/lv2, not in ~/.lv2.
mkdir "$work/home"
validate() {
  local name=$1 log=$work/pluginval-$1.log
  shift
  if ! env HOME="$work/home" flock "$lock" xvfb-run -a "$validators_dir/pluginval" --strictness-level 3 --random-seed 42 \
    --validate "$@" >"$log" 2>&1 || grep -q -e '^!!! Test' -e 'FAILED' "$log"; then
    cat "$log"
    fail "pluginval on the installed $name"
  fi
}
validate VST3 /usr/lib/vst3/Quorvane.vst3
validate LV2 urn:farrowgate:quorvane
step "pluginval (strictness 3) passed on the installed VST3 and LV2"

# The desktop entry's command, as a desktop would start it, must put the application's window up.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/quorvane.desktop)
cat >"$work/start.sh" <<SCRIPT
$exec_line &
app=\$!
timeout 60 xdotool search --sync --name '^Quorvane\$' >/dev/null
found=\$?
kill \$app 2>/dev/null
wait \$app 2>/dev/null
exit \$found
SCRIPT
env HOME="$work/home" xvfb-run -a -s "-screen 0 1280x1024x24" sh "$work/start.sh" >"$work/start.log" 2>&1 || {
  cat "$work/start.log"
  fail "the desktop entry's command ($exec_line) opened no window"
}
step "the desktop entry's command ($exec_line) opened the window"

apt-get remove -y -qq quorvane >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get remove quorvane"; }
# The package has no configuration files, so removing it leaves nothing for a purge; purge anyway
# in case a later version adds some (dpkg, since apt no longer knows a package that is gone).
dpkg --purge quorvane >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "dpkg --purge quorvane"; }
if dpkg-query -W quorvane >/dev/null 2>&1; then
  fail "dpkg still knows quorvane after the purge"
fi
left=$(while IFS= read -r path; do
  if [ -e "$path" ] && ! grep -qxF "$path" "$before"; then echo "$path"; fi
done <"$work/paths")
[ -z "$left" ] || fail "left behind after the purge: $left"
step "removed and purged; nothing of the package is left"

echo "check-package: passed in $((SECONDS - started)) s"
