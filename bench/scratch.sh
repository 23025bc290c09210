# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# Sourced by the bench scripts once they run inside scripts/xsession:
#   scratch_name=NAME; . "$here/scratch.sh"
# makes a scratch directory $work and stops every process listed in $pids
# (first politely, then with SIGKILL) and removes $work when the script ends.
# shellcheck disable=SC2154 # scratch_name is set by the script that sources this one
work=$(mktemp -d "${TMPDIR:-/tmp}/$scratch_name.XXXXXX")
pids=""

cleanup() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in $pids; do
        i=0
        while kill -0 "$pid" 2>/dev/null && [ $i -lt 20 ]; do
            sleep 0.1
            i=$((i + 1))
        done
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
