#!/bin/sh
# SPDX-License-Identifier: MIT
# footprint.sh [SECONDS] [QUARLET]
#
# Runs Quarlet next to two other CPU monitors, xload and wmcpuload, and two
# floors (bare loops that wake every 200 ms and once per interval), on one
# private Xvfb with Fluxbox (scripts/xsession) for SECONDS (default 60) and
# prints, for each, the CPU time it used (user + system), its resident and
# private memory and its voluntary context switches, and its CPU time over the
# 200 ms floor's. The three monitors update every INTERVAL seconds (default 2,
# Quarlet's default). The peers are installed from Debian when
# missing. QUARLET defaults to build/quarlet of the source tree. CPU=N runs the
# five on CPU N only: wakes of a few tens of microseconds are charged very
# differently depending on which CPU a process lands on and what else runs
# there (two identical Quarlet processes side by side can differ by a third),
# and one shared CPU takes most of that spread out of the comparison.
set -eu

seconds=${1:-60}
cpu=${CPU:-}
here=$(cd "$(dirname "$0")" && pwd)
quarlet=${2:-$here/../build/quarlet}
interval=${INTERVAL:-2}
warmup=5

if [ ! -x "$quarlet" ]; then
    echo "footprint: $quarlet not found; build it first (make build)" >&2
    exit 1
fi
case "$seconds" in
    '' | *[!0-9]*) echo "footprint: SECONDS must be a whole number" >&2; exit 2 ;;
esac
case "$cpu" in
    *[!0-9]*) echo "footprint: CPU must be a CPU number" >&2; exit 2 ;;
esac
if [ "$seconds" -le "$warmup" ]; then
    echo "footprint: run for more than $warmup seconds" >&2
    exit 2
fi

# The peers, for this comparison only.
missing=""
command -v xload >/dev/null 2>&1 || missing="$missing x11-apps"
command -v wmcpuload >/dev/null 2>&1 || missing="$missing wmcpuload"
for tool in Xvfb fluxbox xprop; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "footprint: $tool is missing; run scripts/install-deps" >&2
        exit 1
    fi
done
if [ -n "$missing" ]; then
    echo "footprint: installing$missing" >&2
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >&2
fi

# Everything below runs on a private Xvfb with Fluxbox (scripts/xsession).
if [ -z "${XSESSION_HOME:-}" ]; then
    exec "$here/../scripts/xsession" --wm fluxbox "$0" "$seconds" "$quarlet"
fi

scratch_name=footprint
# shellcheck source=bench/scratch.sh
. "$here/scratch.sh"

# The floors: processes that do nothing but wake every PERIOD milliseconds
# (an absolute deadline on the monotonic clock, one system call a wake). The
# 200 ms floor is what any program that polls at that rhythm costs at least;
# the interval floor, which wakes once per update, what any sampler costs at
# least.
cat >"$work/floor.c" <<'EOF'
#include <stdlib.h>
#include <time.h>
int main(int argc, char **argv) {
    long period = argc > 1 ? atol(argv[1]) : 200;
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    for (;;) {
        t.tv_sec += period / 1000;
        t.tv_nsec += (period % 1000) * 1000000L;
        if (t.tv_nsec >= 1000000000L) {
            t.tv_sec += 1;
            t.tv_nsec -= 1000000000L;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, 0);
    }
}
EOF
if ! cc -O2 -o "$work/floor" "$work/floor.c" 2>"$work/floor.log"; then
    echo "footprint: cannot compile the floor program:" >&2
    cat "$work/floor.log" >&2
    exit 1
fi

# Runs a program on the CPU asked for (taskset is in util-linux, which Debian
# always has). Only for the background: the subshell becomes the program, so
# that $! is the program's own process.
on_cpu() {
    if [ -n "$cpu" ]; then
        exec taskset -c "$cpu" "$@"
    else
        exec "$@"
    fi
}

# Quarlet reads no configuration file of the user's here.
mkdir -p "$work/home/.config"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    on_cpu "$quarlet" --quiet --interval "$interval" 2>"$work/quarlet.log" &
quarlet_pid=$!
on_cpu xload -update "$interval" >"$work/xload.log" 2>&1 &
xload_pid=$!
on_cpu wmcpuload -i "$interval" >"$work/wmcpuload.log" 2>&1 &
wmcpuload_pid=$!
on_cpu "$work/floor" 200 >"$work/floor.log" 2>&1 &
floor_pid=$!
on_cpu "$work/floor" $((interval * 1000)) >"$work/int-floor.log" 2>&1 &
int_floor_pid=$!
pids="$quarlet_pid $xload_pid $wmcpuload_pid $floor_pid $int_floor_pid $pids"

ticks=$(getconf CLK_TCK)

# CPU time (user + system) of a process in milliseconds.
cpu_ms() {
    # The fields after the command name, which may itself hold spaces.
    sed 's/^.*) //' "/proc/$1/stat" | awk -v t="$ticks" '{ printf "%d", ($12 + $13) * 1000 / t }'
}

# Time on the CPU in microseconds, from the scheduler (finer than clock ticks).
cpu_us() {
    awk '{ printf "%d", $1 / 1000 }' "/proc/$1/schedstat"
}

field_kb() { # field_kb FILE NAME...
    file=$1
    shift
    awk -v names=" $* " 'index(names, " " $1 " ") { sum += $2 } END { printf "%d", sum }' "$file"
}

alive() {
    for name_pid in "quarlet:$quarlet_pid" "xload:$xload_pid" "wmcpuload:$wmcpuload_pid" \
        "floor:$floor_pid" "int-floor:$int_floor_pid"; do
        if ! kill -0 "${name_pid#*:}" 2>/dev/null; then
            echo "footprint: ${name_pid%%:*} ended early:" >&2
            cat "$work/${name_pid%%:*}.log" >&2
            exit 1
        fi
    done
}

echo "footprint: running Quarlet, xload, wmcpuload and the two floors for $seconds s (update every $interval s${cpu:+, on CPU $cpu})..." >&2
sleep "$warmup"
alive
q_warm=$(cpu_us "$quarlet_pid")
x_warm=$(cpu_us "$xload_pid")
w_warm=$(cpu_us "$wmcpuload_pid")
f_warm=$(cpu_us "$floor_pid")
i_warm=$(cpu_us "$int_floor_pid")
# The context switches so far are the start-up's.
for pid in $quarlet_pid $xload_pid $wmcpuload_pid $floor_pid $int_floor_pid; do
    field_kb "/proc/$pid/status" voluntary_ctxt_switches: >"$work/switches-$pid"
done
sleep $((seconds - warmup))
alive
# All five at one moment, so that the ratios compare the same span.
q_end=$(cpu_us "$quarlet_pid")
x_end=$(cpu_us "$xload_pid")
w_end=$(cpu_us "$wmcpuload_pid")
f_end=$(cpu_us "$floor_pid")
i_end=$(cpu_us "$int_floor_pid")

# The floor's time on the CPU since the warm-up, which every row is divided by.
floor_spent=$((f_end - f_warm))
[ "$floor_spent" -gt 0 ] || floor_spent=1

printf '%-10s %7s %9s %10s %8s %12s %10s %11s %12s %8s\n' \
    "program" "cpu ms" "sched ms" "ms/min*" "rss KiB" "private KiB" "dirty KiB" "vol. ctxsw" "ctxsw/min*" "x floor"
for entry in "quarlet:$quarlet_pid:$q_warm:$q_end" "xload:$xload_pid:$x_warm:$x_end" \
    "wmcpuload:$wmcpuload_pid:$w_warm:$w_end" "floor:$floor_pid:$f_warm:$f_end" \
    "int-floor:$int_floor_pid:$i_warm:$i_end"; do
    name=${entry%%:*}
    rest=${entry#*:}
    pid=${rest%%:*}
    rest=${rest#*:}
    warm=${rest%%:*}
    end=${rest#*:}
    total=$(cpu_ms "$pid")
    exact=$((end / 1000))
    spent=$((end - warm))
    steady=$(( spent * 60 / (seconds - warmup) / 1000 ))
    ratio=$(awk -v a="$spent" -v b="$floor_spent" 'BEGIN { printf "%.2f", a / b }')
    rss=$(field_kb "/proc/$pid/smaps_rollup" Rss:)
    private=$(field_kb "/proc/$pid/smaps_rollup" Private_Clean: Private_Dirty:)
    dirty=$(field_kb "/proc/$pid/smaps_rollup" Private_Dirty:)
    switches=$(field_kb "/proc/$pid/status" voluntary_ctxt_switches:)
    steady_switches=$(awk -v a="$switches" -v b="$(cat "$work/switches-$pid")" \
        -v s="$((seconds - warmup))" 'BEGIN { printf "%.1f", (a - b) * 60 / s }')
    printf '%-10s %7s %9s %10s %8s %12s %10s %11s %12s %8s\n' \
        "$name" "$total" "$exact" "$steady" "$rss" "$private" "$dirty" "$switches" \
        "$steady_switches" "$ratio"
done
echo "cpu ms: user + system time from /proc/PID/stat (10 ms ticks); sched ms: time on"
echo "the CPU from /proc/PID/schedstat; * sched time per minute after the first $warmup s."
echo "vol. ctxsw: voluntary context switches since the start; ctxsw/min*: those"
echo "after the first $warmup s (start-up done), per minute."
echo "private = Private_Clean + Private_Dirty; clean pages of a library that no"
echo "other process maps count as private, so that column depends on what else runs."
echo "x floor: the ms/min* time divided by the (200 ms) floor's over the same span."
echo "floor: a bare C loop that only sleeps to the next 200 ms deadline; no X"
echo "connection, no drawing. int-floor: the same loop waking once per interval"
echo "($interval s), as Quarlet's loop does when nothing happens: the least any sampler costs."
