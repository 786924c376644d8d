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
# The daemon's first process returns before the daemon holds its name on the
# bus; a call before then makes the bus start a second, locked daemon that
# can win the name and fail every store. So the command starts only once the
# unlocked one answers for the name.
dbus-run-session -- sh -c '
  printf %s pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 600 ]; then echo "with-keyring: the keyring never took its name" >&2; exit 1; fi
    sleep 0.05
  done
  exec "$@"' sh "$@"
