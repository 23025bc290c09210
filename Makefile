# Two commands do all set-up on a fresh Debian machine:
#   make run    install what is missing, build, start Quarlet
#   make test   install what is missing, build, run every test
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# The fuzz targets need clang (libFuzzer); the program itself builds with g++.
FUZZ_CXX   ?= clang++-16
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all deps build run test unit-test asan-test fuzz fuzz-build bench install uninstall clean screenshots

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run-quarlet $(BUILD)/quarlet $(ARGS)

# Every test on the normal build, every test again on the AddressSanitizer and
# UndefinedBehaviorSanitizer build, then each fuzz target for 15 seconds.
test: build
	ctest --test-dir $(BUILD) --output-on-failure
	$(MAKE) --no-print-directory asan-test
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=15

asan-test: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUARLET_SANITIZE=ON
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
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQUARLET_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target quarlet_bench
	$(BUILD)/bench/quarlet_bench

# The README pictures in docs/: Quarlet in Fluxbox's slit on a private Xvfb.
screenshots: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target quarlet x_window_shot
	scripts/screenshots $(BUILD) docs

# Installs the executable already built in $(BUILD) (building it only when it
# is missing), the manual page and the annotated example configuration.
# PREFIX and DESTDIR work as usual: make install DESTDIR=/tmp/stage PREFIX=/usr
BINDIR = $(DESTDIR)$(PREFIX)/bin
MAN1DIR = $(DESTDIR)$(PREFIX)/share/man/man1
DOCDIR = $(DESTDIR)$(PREFIX)/share/doc/quarlet

install:
	@test -x "$(BUILD)/quarlet" || { \
		cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=Release && \
		cmake --build "$(BUILD)" -j $(JOBS) --target quarlet; }
	install -d "$(BINDIR)" "$(MAN1DIR)" "$(DOCDIR)"
	install -m 0755 "$(BUILD)/quarlet" "$(BINDIR)/quarlet"
	install -m 0644 man/quarlet.1 "$(MAN1DIR)/quarlet.1"
	install -m 0644 docs/quarlet.conf.example "$(DOCDIR)/quarlet.conf.example"

uninstall:
	rm -f "$(BINDIR)/quarlet" "$(MAN1DIR)/quarlet.1" "$(DOCDIR)/quarlet.conf.example"
	rmdir "$(DOCDIR)" 2>/dev/null || true

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
