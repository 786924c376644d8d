#!/bin/sh
# Self-update demonstration under Xvfb.
#   tests/update/demo.sh BUILD_DIR [KEEP_DIR]
# Builds a signed "installed" bundle of version 0.2.1 and a signed release
# 0.3.0 (both carry the stand-in application update_demo_app as
# Contents/MacOS/quillmesh and the checker quillmesh-verify), serves the
# release from a local server on 127.0.0.1, starts the installed copy under
# a private X server and waits until the swapped-in 0.3.0 reports that it
# runs. Exits 0 on success. Everything lives in a scratch folder inside the
# build folder, removed at the end; with KEEP_DIR the log and a PNG of the
# new version's window are copied there.
set -eu
BUILD=$(cd "$1" && pwd)
SIGN="$BUILD/tools/quillmesh-sign"
VERIFY="$BUILD/tools/quillmesh-verify"
APP="$BUILD/tests/update/update_demo_app"
SERVER="$BUILD/tests/update/update_test_server"
for f in "$SIGN" "$VERIFY" "$APP" "$SERVER"; do
  [ -x "$f" ] || { echo "demo: missing $f (build the update targets first)" >&2; exit 2; }
done
command -v Xvfb >/dev/null || { echo "demo: Xvfb is not installed" >&2; exit 2; }

WORK=$(mktemp -d "$BUILD/update-demo.XXXXXX")
SERVER_PID= XVFB_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
bundle() { # bundle DIR VERSION
  "$ROOT/tools/make-release.sh" --app "$APP" --verifier "$VERIFY" --sign "$SIGN" --key "$WORK/release.key" \
    --identifier dev.quillmesh.app --version "$2" --out "$1"
}

echo "== signing key"
PUB=$("$SIGN" keygen "$WORK/release.key")
echo "release key $PUB"
echo "== installed copy 0.2.1 and release 0.3.0"
bundle "$WORK/Applications" 0.2.1
bundle "$WORK/release" 0.3.0

echo "== release server"
"$SERVER" --version 0.3.0 --archive "$WORK/release/Quillmesh-0.3.0.zip" --port-file "$WORK/server" &
SERVER_PID=$!
i=0; while [ ! -s "$WORK/server" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
BASE=$(cat "$WORK/server")

echo "== X server"
exec 5>"$WORK/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
i=0; while [ ! -s "$WORK/display" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
exec 5>&-
DISPLAY=:$(cat "$WORK/display")

echo "== running the installed copy"
LOG="$WORK/demo.log"
: > "$LOG"
env DISPLAY="$DISPLAY" SDL_VIDEODRIVER=x11 XDG_CACHE_HOME="$WORK/cache" \
    QUILLMESH_BACKEND_URL="$BASE" QUILLMESH_RELEASE_KEY="$PUB" QM_DEMO_LOG="$LOG" QM_DEMO_SHOT="$WORK/new-version.bmp" \
    "$WORK/Applications/Quillmesh.app/Contents/MacOS/quillmesh" 2>/dev/null || true

i=0; while ! grep -q "the new version 0.3.0 is running" "$LOG" && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done
sleep 1  # let the new copy finish
cat "$LOG"
INSTALLED=$(sed -n 's:.*<key>CFBundleShortVersionString</key><string>\(.*\)</string>.*:\1:p' \
  "$WORK/Applications/Quillmesh.app/Contents/Info.plist")
echo "== installed version now: $INSTALLED"
if grep -q "the new version 0.3.0 is running" "$LOG" && [ "$INSTALLED" = 0.3.0 ] &&
   "$VERIFY" "$WORK/Applications/Quillmesh.app" dev.quillmesh.app 0.3.0 "$PUB"; then
  echo "== demonstration passed"
  if [ "${2:-}" != "" ]; then
    mkdir -p "$2"
    cp "$LOG" "$2/demo.log"
    if [ -f "$WORK/new-version.bmp" ] && command -v convert >/dev/null; then
      convert "$WORK/new-version.bmp" "$2/new-version.png" && echo "screenshot of the new version: $2/new-version.png"
    fi
  fi
  exit 0
fi
echo "== demonstration FAILED"
exit 1
