// SPDX-License-Identifier: MIT
// latency_probe QUARLET CLICKS HANGUPS
//
// Starts QUARLET (--interval 2) on $DISPLAY with its standard error on a pipe,
// waits for its dock window, then measures, on the monotonic clock:
//   - CLICKS times, a left click sent through XTEST at the middle of the dock
//     until the popup's MapNotify (each popup is closed again by a second
//     click before the next round);
//   - HANGUPS times, a SIGHUP until the line "Quarlet: config reloaded
//     (SIGHUP)" is read from its standard error.
// Prints the median, the 95th percentile and the largest of each in
// milliseconds. Built and run by bench/latency.sh.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

static void fail(const char *what) {
    fprintf(stderr, "latency_probe: %s\n", what);
    exit(1);
}

static xcb_connection_t *c;
static xcb_window_t root;
static int err_fd = -1;
static char err_buf[65536];
static size_t err_len;

// Reads what Quarlet wrote so far (waiting up to `ms`); true once `line`
// is among it, which is then dropped with everything before it.
static int wait_line(const char *line, int ms) {
    double end = now_ms() + ms;
    for (;;) {
        char *found = memmem(err_buf, err_len, line, strlen(line));
        if (found) {
            size_t used = (size_t)(found - err_buf) + strlen(line);
            memmove(err_buf, err_buf + used, err_len - used);
            err_len -= used;
            return 1;
        }
        double left = end - now_ms();
        if (left <= 0)
            return 0;
        struct pollfd p = {err_fd, POLLIN, 0};
        if (poll(&p, 1, (int)left + 1) > 0) {
            ssize_t n = read(err_fd, err_buf + err_len, sizeof err_buf - 1 - err_len);
            if (n <= 0)
                fail("Quarlet ended");
            err_len += (size_t)n;
        }
    }
}

// The top-level window whose WM_CLASS is Quarlet's, searched depth first.
static xcb_window_t find_dock(xcb_window_t w, int depth) {
    xcb_get_property_reply_t *p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), NULL);
    if (p) {
        int len = xcb_get_property_value_length(p);
        const char *v = xcb_get_property_value(p);
        int match = len >= 7 && memcmp(v, "quarlet", 7) == 0;
        free(p);
        if (match)
            return w;
    }
    if (depth > 4)
        return 0;
    xcb_query_tree_reply_t *t = xcb_query_tree_reply(c, xcb_query_tree(c, w), NULL);
    if (!t)
        return 0;
    xcb_window_t *kids = xcb_query_tree_children(t);
    xcb_window_t hit = 0;
    for (int i = 0; i < xcb_query_tree_children_length(t) && !hit; ++i)
        hit = find_dock(kids[i], depth + 1);
    free(t);
    return hit;
}

static void click(int x, int y) {
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, (int16_t)x, (int16_t)y, 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
}

// The next event, waiting at most `ms`; NULL when none came.
static xcb_generic_event_t *next_event(int ms) {
    double end = now_ms() + ms;
    for (;;) {
        xcb_generic_event_t *e = xcb_poll_for_event(c);
        if (e)
            return e;
        if (xcb_connection_has_error(c))
            fail("X connection lost");
        double left = end - now_ms();
        if (left <= 0)
            return NULL;
        struct pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&p, 1, (int)left + 1);
    }
}

// Waits for a new top-level window (the popup) to be mapped; the time it was.
static double wait_popup_mapped(xcb_window_t *popup) {
    for (;;) {
        xcb_generic_event_t *e = next_event(5000);
        if (!e)
            fail("no popup within 5 s");
        double t = now_ms();
        int type = e->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            xcb_create_notify_event_t *cn = (xcb_create_notify_event_t *)e;
            if (!cn->override_redirect) {
                *popup = cn->window;
                uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(c, cn->window, XCB_CW_EVENT_MASK, &mask);
                xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(
                    c, xcb_get_window_attributes(c, cn->window), NULL);
                int mapped = a && a->map_state != XCB_MAP_STATE_UNMAPPED;
                free(a);
                if (mapped) {
                    free(e);
                    return now_ms(); // mapped before we could watch: as late as we know
                }
            }
        } else if (type == XCB_MAP_NOTIFY && *popup &&
                   ((xcb_map_notify_event_t *)e)->window == *popup) {
            free(e);
            return t;
        }
        free(e);
    }
}

static void wait_destroyed(xcb_window_t popup) {
    for (;;) {
        xcb_generic_event_t *e = next_event(5000);
        if (!e)
            fail("the popup did not close within 5 s");
        int type = e->response_type & 0x7f;
        int done = type == XCB_DESTROY_NOTIFY && ((xcb_destroy_notify_event_t *)e)->window == popup;
        free(e);
        if (done)
            return;
    }
}

static int by_value(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static void report(const char *what, double *v, int n) {
    qsort(v, (size_t)n, sizeof *v, by_value);
    int p95 = (int)((n * 95 + 99) / 100) - 1;
    printf("%-18s n=%-3d median %7.2f ms   p95 %7.2f ms   max %7.2f ms\n", what, n, v[n / 2],
           v[p95 < 0 ? 0 : p95], v[n - 1]);
}

int main(int argc, char **argv) {
    if (argc != 4)
        fail("usage: latency_probe QUARLET CLICKS HANGUPS");
    int clicks = atoi(argv[2]), hangups = atoi(argv[3]);
    if (clicks < 1 || hangups < 1 || clicks > 10000 || hangups > 10000)
        fail("CLICKS and HANGUPS must be 1 to 10000");

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("no pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 2);
        execl(argv[1], argv[1], "--interval", "2", (char *)NULL);
        _exit(127);
    }
    close(fds[1]);
    err_fd = fds[0];
    if (!wait_line("Quarlet: running", 10000))
        fail("Quarlet did not start");

    c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c))
        fail("cannot open the display");
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t dock = 0;
    for (int i = 0; i < 100 && !dock; ++i) {
        dock = find_dock(root, 0);
        if (!dock)
            usleep(50000);
    }
    if (!dock)
        fail("no dock window");
    usleep(500000); // the window manager settles it into the slit
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, dock), NULL);
    xcb_translate_coordinates_reply_t *at = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, dock, root, 0, 0), NULL);
    if (!g || !at)
        fail("no dock geometry");
    int x = at->dst_x + g->width / 2, y = at->dst_y + g->height / 2;
    free(g);
    free(at);
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    double *click_ms = calloc((size_t)clicks, sizeof(double));
    double *hup_ms = calloc((size_t)hangups, sizeof(double));
    if (!click_ms || !hup_ms)
        fail("out of memory");
    for (int i = 0; i < clicks; ++i) {
        // Spread over the sample schedule, so that clicks land at every phase.
        usleep(150000 + (useconds_t)((i * 37) % 100) * 1000);
        xcb_window_t popup = 0;
        double start = now_ms();
        click(x, y);
        click_ms[i] = wait_popup_mapped(&popup) - start;
        usleep(50000);
        click(x, y); // closes it
        wait_destroyed(popup);
    }
    for (int i = 0; i < hangups; ++i) {
        usleep(300000 + (useconds_t)((i * 53) % 200) * 1000);
        double start = now_ms();
        kill(pid, SIGHUP);
        if (!wait_line("Quarlet: config reloaded (SIGHUP)\n", 5000))
            fail("no reload line within 5 s");
        hup_ms[i] = now_ms() - start;
    }
    report("click to popup", click_ms, clicks);
    report("SIGHUP to reload", hup_ms, hangups);
    kill(pid, SIGTERM);
    waitpid(pid, NULL, 0);
    return 0;
}
