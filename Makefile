# SPDX-License-Identifier: MIT
# Two commands do all set-up on a fresh Debian machine:
#   make run    install what is missing, build, start Quarlet
#   make test   install what is missing, build, run every test
# Plain `make` (`make build`) and `make install` never install packages: they
# only check for the program's build dependencies and name the Debian
# packages missing. `make deps` installs every package building, running and
# testing need.
#
# Each kind of build has a directory of its own, so that switching between
# `make run` and `make test` recompiles nothing:
#   build/        the program, as `make`, `make run` and `make install` build it
#   build-test/   the program and its tests, warnings as errors (g++)
#   build-asan/   the same under AddressSanitizer and UndefinedBehaviorSanitizer,
#                 built with clang, warnings as errors, and beside them, from
#                 the same objects, the libFuzzer targets
#   build-fuzz/   the libFuzzer targets alone (make fuzz)
#   build-bench/  the benchmarks
BUILD       ?= build
TEST_BUILD  ?= build-test
ASAN_BUILD  ?= build-asan
FUZZ_BUILD  ?= build-fuzz
BENCH_BUILD ?= build-bench
FUZZ_SECONDS ?= 60
# How long `make test` runs each fuzz target.
FUZZ_TEST_SECONDS ?= 10
# ON turns compiler warnings into errors in $(BUILD); the test builds always do.
WERROR     ?= OFF
# The sanitizer and fuzz builds use clang (libFuzzer); the others g++, so
# `make test` proves both compilers.
CLANG_CXX  ?= clang++-16
# The sanitizer build's code is optimised a little, as AddressSanitizer advises:
# its tests take a quarter less time and the fuzz targets try two to six times
# as many inputs a second; the test programs themselves stay at -O0.
ASAN_FLAGS ?= -g -O1
JOBS       ?= $(shell nproc)
# Tests run side by side, twice as many as there are processors: most of
# their time they wait for a server, a window manager or a child process.
CTEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
PREFIX     ?= /usr/local
DESTDIR    ?=

# The builds run from here print no make directory lines, and CMake's
# configuration only its warnings and errors.
MAKEFLAGS += --no-print-directory
CMAKE_QUIET = cmake -S . --log-level=WARNING

.PHONY: all deps check-build-deps build run test check test-release test-asan \
        asan-test fuzz fuzz-build bench install uninstall clean screenshots

all: build

deps:
	@scripts/install-deps all

check-build-deps:
	@scripts/install-deps --check program

build: check-build-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUARLET_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

# Only the program and the picture tool the run script uses.
run:
	@scripts/install-deps program session
	@$(CMAKE_QUIET) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUARLET_WERROR=$(WERROR) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target quarlet x_screenshot
	scripts/run-quarlet $(BUILD)/quarlet $(ARGS)

# Every test on the normal build (g++), every test but the lint checks again on
# the AddressSanitizer and UndefinedBehaviorSanitizer build (clang), then each
# fuzz target, built with the sanitizer tests, for FUZZ_TEST_SECONDS, JOBS at a
# time; the last line says how it went and how long it took.
test: deps
	@start=$$(date +%s); \
	if $(MAKE) test-release test-asan; then \
		verdict="every test passed"; status=0; \
	else \
		verdict="FAILED (see above)"; status=1; \
	fi; \
	took=$$(( $$(date +%s) - start )); \
	echo "make test: $$verdict in $$((took / 60)) min $$((took % 60)) s"; \
	exit $$status

# The build of the everyday edit-compile loop: builds what changed in
# $(TEST_BUILD) and runs the unit tests and the lint checks (layers, format,
# shellcheck, licence lines); no X server needed.
check:
	@scripts/install-deps --check program unit lint
	@$(CMAKE_QUIET) -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUARLET_WERROR=ON -DQUARLET_TESTS=ON >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS) --target unit_tests
	ctest --test-dir $(TEST_BUILD) -j $(CTEST_JOBS) -L 'unit|lint' --output-on-failure

test-release:
	@echo "== g++ build with warnings as errors, in $(TEST_BUILD)/"
	@$(CMAKE_QUIET) -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUARLET_WERROR=ON -DQUARLET_TESTS=ON >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	ctest --test-dir $(TEST_BUILD) -j $(CTEST_JOBS) --output-on-failure

test-asan asan-test:
	@echo "== clang build under AddressSanitizer and UndefinedBehaviorSanitizer, in $(ASAN_BUILD)/"
	@$(CMAKE_QUIET) -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$(ASAN_FLAGS)" \
		-DQUARLET_SANITIZE=ON -DQUARLET_WERROR=ON -DQUARLET_TESTS=ON -DQUARLET_FUZZ=ON \
		-DCMAKE_CXX_COMPILER=$(CLANG_CXX) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) -j $(CTEST_JOBS) -LE lint --output-on-failure
	@echo "== fuzz targets, $(FUZZ_TEST_SECONDS) s each, $(JOBS) at a time"
	FUZZ_JOBS=$(JOBS) fuzz/run $(ASAN_BUILD) $(FUZZ_TEST_SECONDS)

# Builds the libFuzzer targets and runs each for FUZZ_SECONDS, JOBS at a time;
# a finding fails the run and its input stays in $(FUZZ_BUILD)/crashes/.
fuzz: fuzz-build
	FUZZ_JOBS=$(JOBS) fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-build:
	@scripts/install-deps program tests
	@$(CMAKE_QUIET) -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUARLET_FUZZ=ON \
		-DCMAKE_CXX_COMPILER=$(CLANG_CXX) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The benchmarks, then what their columns mean (bench/README.md).
bench:
	@scripts/install-deps program tests
	@$(CMAKE_QUIET) -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUARLET_BENCH=ON -DQUARLET_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target quarlet_bench
	@$(BENCH_BUILD)/bench/quarlet_bench
	@echo; echo "Reading the table (bench/README.md):"
	@sed -n '/^## Reading the table/,$$p' bench/README.md | sed '1d'

# The README pictures in docs/: Quarlet in Fluxbox's slit on a private Xvfb.
screenshots:
	@scripts/install-deps program session tests
	@$(CMAKE_QUIET) -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUARLET_WERROR=$(WERROR) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target quarlet x_window_shot
	scripts/screenshots $(BUILD) docs

# Installs, through CMake's install rules, the executable already built in
# $(BUILD) (building it only when it is missing), the manual page, the
# licence and README and the annotated example configuration; `cmake
# --install` alone installs the same.
# PREFIX and DESTDIR work as usual: make install DESTDIR=/tmp/stage PREFIX=/usr
# `make uninstall` removes exactly the files the last install from $(BUILD)
# listed in $(BUILD)/install_manifest.txt, all under $(PREFIX), below the same
# $(DESTDIR) as the install.
install:
	@test -x "$(BUILD)/quarlet" || { \
		scripts/install-deps --check program && \
		cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=Release && \
		cmake --build "$(BUILD)" -j $(JOBS) --target quarlet; }
	DESTDIR="$(DESTDIR)" cmake --install "$(BUILD)" --prefix "$(PREFIX)"

uninstall:
	@scripts/uninstall "$(BUILD)/install_manifest.txt" "$(abspath $(PREFIX))" "$(DESTDIR)"

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
