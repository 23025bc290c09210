# SPDX-License-Identifier: MIT
# Two commands do all set-up on a fresh Debian machine:
#   make run    install what is missing, build, start Quarlet
#   make test   install what is missing, build, run every test
# Plain `make` (`make build`) and `make install` never install packages: they
# only check for the build dependencies and name the Debian packages missing.
# `make deps` installs every package building, running and testing need.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# The benchmarks build in a directory of their own, so that `make bench`
# leaves the settings of $(BUILD) as they are.
BENCH_BUILD ?= build-bench
FUZZ_SECONDS ?= 60
# ON turns compiler warnings into errors; the test builds always do.
WERROR     ?= OFF
# The fuzz targets need clang (libFuzzer); the program itself builds with g++.
FUZZ_CXX   ?= clang++-16
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all deps check-build-deps build run test unit-test asan-test fuzz fuzz-build bench install uninstall clean screenshots

all: build

deps:
	@scripts/install-deps

check-build-deps:
	@scripts/install-deps --check build

build: check-build-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUARLET_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

run: deps
	@$(MAKE) --no-print-directory build
	scripts/run-quarlet $(BUILD)/quarlet $(ARGS)

# Every test on the normal build, every test again on the AddressSanitizer and
# UndefinedBehaviorSanitizer build, then each fuzz target for 15 seconds.
test: deps
	@$(MAKE) --no-print-directory build WERROR=ON
	ctest --test-dir $(BUILD) --output-on-failure
	$(MAKE) --no-print-directory asan-test
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=15

asan-test: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUARLET_SANITIZE=ON -DQUARLET_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure

# Builds the libFuzzer targets and runs each for FUZZ_SECONDS; a finding fails
# the run and its input stays in $(FUZZ_BUILD)/crashes/.
fuzz: fuzz-build
	fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUARLET_FUZZ=ON \
		-DCMAKE_CXX_COMPILER=$(FUZZ_CXX)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUARLET_BENCH=ON -DQUARLET_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target quarlet_bench
	$(BENCH_BUILD)/bench/quarlet_bench

# The README pictures in docs/: Quarlet in Fluxbox's slit on a private Xvfb.
screenshots: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target quarlet x_window_shot
	scripts/screenshots $(BUILD) docs

# Installs, through CMake's install rules, the executable already built in
# $(BUILD) (building it only when it is missing), the manual page and the
# annotated example configuration; `cmake --install` alone installs the same.
# PREFIX and DESTDIR work as usual: make install DESTDIR=/tmp/stage PREFIX=/usr
# `make uninstall` removes exactly the files the last install from $(BUILD)
# listed in $(BUILD)/install_manifest.txt, all under $(PREFIX), below the same
# $(DESTDIR) as the install.
install:
	@test -x "$(BUILD)/quarlet" || { \
		scripts/install-deps --check build && \
		cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=Release && \
		cmake --build "$(BUILD)" -j $(JOBS) --target quarlet; }
	DESTDIR="$(DESTDIR)" cmake --install "$(BUILD)" --prefix "$(PREFIX)"

uninstall:
	@scripts/uninstall "$(BUILD)/install_manifest.txt" "$(abspath $(PREFIX))" "$(DESTDIR)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
