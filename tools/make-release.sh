#!/bin/sh
# Assembles, signs and packs a release bundle.
#   tools/make-release.sh --app EXE --verifier EXE --sign SIGNTOOL --key KEYFILE
#                         --version VERSION --out DIR
#                         [--identifier ID] [--base-url URL]
# Writes DIR/Quillmesh.app (Contents/MacOS/quillmesh, Contents/MacOS/
# quillmesh-verify, Contents/Info.plist, Contents/Resources/licenses/,
# Contents/Signature) and
# DIR/Quillmesh-VERSION.zip; with --base-url also DIR/latest.json naming the
# archive at BASE/storage/v1/object/public/releases/stable/vVERSION/.
set -eu
ID=app.quillmesh.desktop
APP= VERIFIER= SIGN= KEY= VERSION= OUT= BASE=
while [ $# -ge 2 ]; do
  case "$1" in
    --app) APP=$2 ;; --verifier) VERIFIER=$2 ;; --sign) SIGN=$2 ;; --key) KEY=$2 ;;
    --version) VERSION=$2 ;; --out) OUT=$2 ;; --identifier) ID=$2 ;; --base-url) BASE=$2 ;;
    *) echo "make-release: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ $# -eq 0 ] && [ -n "$APP" ] && [ -n "$VERIFIER" ] && [ -n "$SIGN" ] && [ -n "$KEY" ] && [ -n "$VERSION" ] && [ -n "$OUT" ] ||
  { echo "usage: make-release.sh --app EXE --verifier EXE --sign SIGNTOOL --key KEYFILE --version V --out DIR [--identifier ID] [--base-url URL]" >&2; exit 2; }
case "$VERSION" in *[!0-9.]*|'') echo "make-release: the version must be digits and dots" >&2; exit 2 ;; esac

B="$OUT/Quillmesh.app"
rm -rf -- "$B"
mkdir -p -- "$B/Contents/MacOS"
cp -- "$APP" "$B/Contents/MacOS/quillmesh"
cp -- "$VERIFIER" "$B/Contents/MacOS/quillmesh-verify"
chmod 0755 "$B/Contents/MacOS/quillmesh" "$B/Contents/MacOS/quillmesh-verify"
# The licences of the fonts and icons embedded in the program.
LICENSES="$(dirname -- "$0")/../assets/licenses"
mkdir -p -- "$B/Contents/Resources/licenses"
cp -- "$LICENSES"/*.txt "$B/Contents/Resources/licenses/"
cat > "$B/Contents/Info.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>$ID</string>
  <key>CFBundleShortVersionString</key><string>$VERSION</string>
  <key>CFBundleExecutable</key><string>quillmesh</string>
</dict>
</plist>
PLIST
"$SIGN" sign "$B" "$KEY"
ZIP="$OUT/Quillmesh-$VERSION.zip"
FACTS=$("$SIGN" pack "$B" "$ZIP")
SIZE=$(printf '%s\n' "$FACTS" | sed -n 's/^size //p')
SHA=$(printf '%s\n' "$FACTS" | sed -n 's/^sha256 //p')
echo "$ZIP: $SIZE bytes, sha256 $SHA"
if [ -n "$BASE" ]; then
  cat > "$OUT/latest.json" <<JSON
{
  "version": "$VERSION",
  "zip": {
    "url": "$BASE/storage/v1/object/public/releases/stable/v$VERSION/Quillmesh-$VERSION.zip",
    "size": $SIZE,
    "sha256": "$SHA"
  },
  "notes": ""
}
JSON
  echo "$OUT/latest.json written"
fi
