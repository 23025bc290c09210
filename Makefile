# Two commands do all set-up on a fresh Debian machine:
#   make run    install what is missing, build, start Quarlet
#   make test   install what is missing, build, run every test
# Plain `make` (`make build`) and `make install` never install packages: they
# only check for the build dependencies and name the Debian packages missing.
# `make deps` installs every package building, running and testing need.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all deps check-build-deps build run test unit-test asan-test bench install uninstall clean screenshots

all: build

deps:
	@scripts/install-deps

check-build-deps:
	@scripts/install-deps --check build

build: check-build-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: deps
	@$(MAKE) --no-print-directory build
	scripts/run-quarlet $(BUILD)/quarlet $(ARGS)

test: deps
	@$(MAKE) --no-print-directory build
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
	rm -rf $(BUILD) $(ASAN_BUILD)
