#!/bin/sh
# SPDX-License-Identifier: MIT
# latency.sh [CLICKS] [HANGUPS] [QUARLET]
#
# How long Quarlet takes to answer, on one private Xvfb with Fluxbox
# (scripts/xsession): from a left click on the dock, sent through XTEST, to
# the popup's MapNotify, CLICKS times (default 50), and from a SIGHUP to the
# line "Quarlet: config reloaded (SIGHUP)", HANGUPS times (default 20).
# Prints the median, the 95th percentile and the largest of each. QUARLET
# defaults to build/quarlet of the source tree; it runs with --interval 2 and a
# configuration directory of its own. The probe (bench/latency_probe.c) is
# compiled here; it needs the libxcb and XTEST headers (scripts/install-deps).
set -eu

clicks=${1:-50}
hangups=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
quarlet=${3:-$here/../build/quarlet}

if [ ! -x "$quarlet" ]; then
    echo "latency: $quarlet not found; build it first (make build)" >&2
    exit 1
fi
for count in "$clicks" "$hangups"; do
    case "$count" in
        '' | *[!0-9]*) echo "latency: CLICKS and HANGUPS must be whole numbers" >&2; exit 2 ;;
    esac
done

if [ -z "${XSESSION_HOME:-}" ]; then
    exec "$here/../scripts/xsession" --wm fluxbox "$0" "$clicks" "$hangups" "$quarlet"
fi

scratch_name=latency
# shellcheck source=bench/scratch.sh
. "$here/scratch.sh"

# shellcheck disable=SC2046 # pkg-config's flags are meant to be split
if ! cc -O2 -o "$work/probe" "$here/latency_probe.c" $(pkg-config --cflags --libs xcb xcb-xtest) \
    2>"$work/probe.log"; then
    echo "latency: cannot compile the probe:" >&2
    cat "$work/probe.log" >&2
    exit 1
fi

mkdir -p "$work/home/.config"
echo "latency: $clicks clicks and $hangups SIGHUPs (load: $(cut -d' ' -f1-3 /proc/loadavg))..." >&2
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$work/probe" "$quarlet" "$clicks" "$hangups"
