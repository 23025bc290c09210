#!/bin/sh
# SPDX-License-Identifier: MIT
# soak.sh [MINUTES] [BUILD]
#
# Runs Quarlet at interval 1 on a private Xvfb with Fluxbox for MINUTES
# (default 30) while opening and closing its popup every 3 seconds and firing
# a right-click command and a SIGHUP every 10 seconds, and prints one row a
# minute: resident memory, open descriptors, the X resources the program holds
# (windows, graphics contexts, pixmaps, from the server's X-Resource
# extension) and its zombie children. A sound run is flat after the first
# minute. BUILD (default build/ of the source tree) must hold quarlet; the
# small probe tool is built there when missing.
set -eu

minutes=${1:-30}
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../build}
quarlet=$build/quarlet
probe=$build/tests/x_probe

case "$minutes" in
    '' | *[!0-9]* | 0) echo "soak: MINUTES must be a whole number above 0" >&2; exit 2 ;;
esac
if [ ! -x "$quarlet" ]; then
    echo "soak: $quarlet not found; build it first (make build)" >&2
    exit 1
fi
if [ ! -x "$probe" ]; then
    cmake --build "$build" --target x_probe >/dev/null
fi
# The whole run happens inside a private Xvfb with Fluxbox.
if [ -z "${SOAK_IN_SESSION:-}" ]; then
    SOAK_IN_SESSION=1
    export SOAK_IN_SESSION
    exec "$here/../scripts/xsession" --wm fluxbox "$here/soak.sh" "$minutes" "$build"
fi

scratch_name=soak
# shellcheck source=bench/scratch.sh
. "$here/scratch.sh"

mkdir -p "$work/home/.config/Quarlet"
# The right-click command is short and leaves its mark in a file.
echo "right_click = echo x >> $work/commands" >"$work/home/.config/Quarlet/config"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    "$quarlet" --interval 1 2>"$work/quarlet.log" &
quarlet_pid=$!
pids="$quarlet_pid $pids"
i=0
until "$probe" resources Quarlet >/dev/null 2>&1; do
    if ! kill -0 "$quarlet_pid" 2>/dev/null || [ $i -ge 100 ]; then
        echo "soak: Quarlet showed no window:" >&2
        cat "$work/quarlet.log" >&2
        exit 1
    fi
    sleep 0.1
    i=$((i + 1))
done

zombies() {
    n=0
    for stat in /proc/[0-9]*/stat; do
        # state and parent pid follow the command name, which may hold spaces
        fields=$(sed 's/^.*) //' "$stat" 2>/dev/null) || continue
        # shellcheck disable=SC2086 # split into its fields on purpose
        set -- $fields
        [ "${1:-}" = Z ] && [ "${2:-}" = "$quarlet_pid" ] && n=$((n + 1))
    done
    echo "$n"
}

row() { # row MINUTE
    rss=$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$quarlet_pid/status")
    # shellcheck disable=SC2012 # descriptor entries are plain numbers
    fds=$(ls "/proc/$quarlet_pid/fd" | wc -l)
    resources=$("$probe" resources Quarlet) # windows N gcs N pixmaps N
    # shellcheck disable=SC2086
    set -- "$1" $resources
    # shellcheck disable=SC2002 # cat, so that a missing file counts 0
    printf '%6s %9s %5s %8s %4s %8s %8s %8s %9s\n' "$1" "$rss" "$fds" "$3" "$5" "$7" \
        "$(zombies)" "$(grep -c 'reloaded (SIGHUP)' "$work/quarlet.log" || true)" \
        "$(cat "$work/commands" 2>/dev/null | wc -l)"
}

printf '%6s %9s %5s %8s %4s %8s %8s %8s %9s\n' minute rss_kib fds windows gcs pixmaps \
    zombies reloads commands
minute=0
start=$(date +%s)
tick=0
next_row=0
while [ "$minute" -le "$minutes" ]; do
    now=$(($(date +%s) - start))
    # Rows are taken while the popup is closed.
    if [ "$now" -ge "$next_row" ] && [ $((tick % 6)) -ge 4 ]; then
        row "$minute"
        minute=$((minute + 1))
        next_row=$((minute * 60))
        [ "$minute" -le "$minutes" ] || break
    fi
    if ! kill -0 "$quarlet_pid" 2>/dev/null; then
        echo "soak: Quarlet ended:" >&2
        cat "$work/quarlet.log" >&2
        exit 1
    fi
    # A left click opens the popup every 6 seconds and another closes it 3
    # seconds later; every 10 seconds a right click runs the command and a
    # SIGHUP reloads.
    [ $((tick % 3)) -eq 0 ] && "$probe" click Quarlet 1
    if [ $((tick % 10)) -eq 0 ]; then
        "$probe" click Quarlet 3
        kill -HUP "$quarlet_pid"
    fi
    tick=$((tick + 1))
    sleep 1
done
if grep -q '^Error' "$work/quarlet.log"; then
    cat "$work/quarlet.log" >&2
    exit 1
fi
