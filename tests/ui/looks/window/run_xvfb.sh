#!/bin/sh
# Runs a GUI test program on its own X server with a throw-away HOME, so it
# proves it runs on X (not an offscreen fallback) and leaves nothing behind.
set -eu
home=$(mktemp -d)
export HOME="$home"
export SDL_VIDEODRIVER=x11
export MESA_SHADER_CACHE_DISABLE=true
# Under AddressSanitizer: the X client libraries, D-Bus and the GL driver
# (unloaded before exit, so its frames cannot even be named) keep small
# allocations to the end of the process. Leak checking stays on for the
# GUI-free unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@" || status=$?
rm -rf "$home"
exit $status
