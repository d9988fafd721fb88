#!/bin/sh
# Runs a command against a real Secret Service without touching the user's own keyrings: a private D-Bus
# session, a GNOME keyring unlocked with a throwaway password, and HOME and the XDG folders in a temp folder
# removed afterwards.
#   usage: with-secret-service.sh COMMAND [ARGUMENT...]
set -eu

if [ "$#" -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool is not installed (packages dbus, gnome-keyring)" >&2
        exit 2
    fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-secret-service.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

HOME="$scratch/home"
XDG_DATA_HOME="$scratch/data"
XDG_CONFIG_HOME="$scratch/config"
XDG_CACHE_HOME="$scratch/cache"
XDG_RUNTIME_DIR="$scratch/run"
export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No X display: nothing may autolaunch a bus or a prompt outside this session.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# Tells the credential tests they are inside a throwaway keyring and may write to it.
TARVEL_THROWAWAY_KEYRING="$scratch"
export TARVEL_THROWAWAY_KEYRING

status=0
dbus-run-session -- sh -c '
    set -eu
    # In the foreground so this script owns it and can stop it (it would outlive the bus otherwise) and wait
    # for it before the temp folder goes.
    printf "%s" throwaway | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
    keyring=$!
    stop_keyring() {
        kill "$keyring" 2>/dev/null || true
        wait "$keyring" 2>/dev/null || true
    }
    # The daemon takes its bus name a moment after it starts; a client calling before that would have the bus
    # start a second, locked keyring.
    tries=0
    until dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q true; do
        tries=$((tries + 1))
        if [ "$tries" -gt 200 ] || ! kill -0 "$keyring" 2>/dev/null; then
            echo "with-secret-service: the keyring did not start" >&2
            stop_keyring
            exit 2
        fi
        sleep 0.05
    done
    # Tests that stop the keyring or the bus itself where it is (SIGSTOP) and let it go on (SIGCONT) find
    # them here; the bus names its own process.
    TARVEL_KEYRING_PID=$keyring
    TARVEL_SESSION_BUS_PID=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.DBus |
        awk "{ print \$2 }")
    export TARVEL_KEYRING_PID TARVEL_SESSION_BUS_PID
    status=0
    "$@" || status=$?
    stop_keyring
    exit "$status"
' with-secret-service "$@" || status=$?
exit "$status"
