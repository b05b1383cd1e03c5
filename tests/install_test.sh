#!/bin/sh
# Stages an install into a temporary DESTDIR and checks its layout, the desktop entry, the
# AppStream metainfo, and that the staged program starts and finds its help from where it lies.
set -eu
build=$1
probe=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
root="$stage/usr"
fail() { echo "FAIL: $*"; exit 1; }

for f in bin/parlavox share/parlavox/Parlavox.html \
         share/applications/org.ostrandel.Parlavox.desktop \
         share/metainfo/org.ostrandel.Parlavox.metainfo.xml \
         share/icons/hicolor/scalable/apps/org.ostrandel.Parlavox.svg; do
    [ -f "$root/$f" ] || fail "$f is not installed"
done
for s in 16 22 24 32 48 64 128 256; do
    [ -f "$root/share/icons/hicolor/${s}x${s}/apps/org.ostrandel.Parlavox.png" ] || fail "no ${s}px icon"
done
[ -x "$root/bin/parlavox" ] || fail "the program is not executable"
# Where the program looks for its piece worker once installed (beside it, else ../libexec/parlavox).
[ -x "$root/libexec/parlavox/parlavox-piece" ] || fail "the piece worker is not installed"
[ -x "$root/bin/parlavox-say" ] || fail "parlavox-say is not installed"
# The modules lie in the library folder's parlavox/; the staged programs must find them from where
# they lie: a document read through the reader module, and the sound module loaded to speak aloud.
for m in parlavox-documents parlavox-sound; do
    [ -n "$(find "$root" -path "*/parlavox/$m.so")" ] || fail "the module $m is not installed"
done
printf '<html><body><p>Staged words.</p></body></html>' >"$stage/page.html"
printed=$(cd / && env -u DISPLAY XDG_CONFIG_HOME="$stage/config" "$root/bin/parlavox-say" --print "$stage/page.html") ||
    fail "parlavox-say --print failed on an HTML page"
[ "$printed" = "Staged words." ] || fail "parlavox-say read the HTML page as '$printed'"
spoken=$(cd / && env -u DISPLAY XDG_CONFIG_HOME="$stage/config" timeout 20 "$root/bin/parlavox-say" -t "Hi." 2>&1) || true
case "$spoken" in *module*) fail "parlavox-say could not speak aloud: $spoken" ;; esac

desktop-file-validate "$root/share/applications/org.ostrandel.Parlavox.desktop"
appstreamcli validate --no-net "$root/share/metainfo/org.ostrandel.Parlavox.metainfo.xml" >/dev/null

cp "$probe" "$root/bin/help_probe"
found=$("$root/bin/help_probe")
[ "$found" = "$(cd "$root/share/parlavox" && pwd -P)/Parlavox.html" ] || fail "help found at '$found'"

# Started from elsewhere, the staged program must come up and stay up (with no session bus, so
# that it cannot hand over to a Parlavox already running).
status=0
(cd / && QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS="unix:path=$stage/no-bus" timeout 3 "$root/bin/parlavox") >/dev/null 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "the staged program ended with status $status"
echo "install layout: 1 passed, 0 failed"
