// SPDX-License-Identifier: MIT
#pragma once
// What the process sets right before anything else: its standard descriptors
// open, and the signals it acts on (SIGHUP, SIGIO, SIGCHLD) or keeps the
// default action of unblocked.

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so
// that no file or connection opened later takes one of their numbers.
void open_closed_standard_descriptors();

// Unblocks the signals the program acts on or keeps the default action of
// (SIGHUP, SIGIO, SIGCHLD, SIGINT, SIGTERM, SIGQUIT): a launcher may leave
// them blocked, and a blocked SIGIO would leave the monitor deaf to its X
// connection. Signals a launcher set to be ignored stay ignored.
void unblock_program_signals();
