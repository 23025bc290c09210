# Two commands do all set-up on a fresh Debian machine:
#   make run    install what is missing, build, start Quarlet
#   make test   install what is missing, build, run every test
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all deps build run test unit-test asan-test bench install uninstall clean screenshots

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run-quarlet $(BUILD)/quarlet $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure
	$(MAKE) --no-print-directory asan-test

asan-test: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUARLET_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target unit_tests quarlet
	ctest --test-dir $(ASAN_BUILD) -L unit --output-on-failure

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
	rm -rf $(BUILD) $(ASAN_BUILD)
