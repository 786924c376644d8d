#!/bin/sh
# Runs a GUI test program on its own X server with a throw-away HOME, so it
# proves it runs on X (not an offscreen fallback) and leaves nothing behind.
set -eu
home=$(mktemp -d)
export HOME="$home"
export SDL_VIDEODRIVER=x11
export MESA_SHADER_CACHE_DISABLE=true
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@" || status=$?
rm -rf "$home"
exit $status
