#!/bin/sh
# Runs a command inside a private D-Bus session with a throw-away, unlocked
# gnome-keyring, so keychain tests never touch (or wait on) the real one.
#   with-keyring.sh PROGRAM [ARGS...]
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home"
export XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
export XDG_CACHE_HOME="$home/.cache"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
# A locked keyring with a display would open a password prompt and block.
unset DISPLAY WAYLAND_DISPLAY
dbus-run-session -- sh -c '
  printf %s pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' sh "$@"
