# make        install what the program needs, build it, and open the studio with the built-in sample
# make test   install what the tests need too, build everything, and run every test (with the fuzzer)
# make bench  build and run the benchmarks

BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
# SKIP_FUZZ=1 skips the fuzzing run locally; CI never sets it.
SKIP_FUZZ ?=

RELEASE := $(BUILD)/release
ASAN := $(BUILD)/asan
FUZZ := $(BUILD)/fuzz

.PHONY: all runtime deps test-deps package-deps program release asan fuzz test bench install uninstall \
        package clean

PREFIX ?= /usr/local

# Qt wants a private runtime folder, and a root shell without a desktop session (CI) has none:
# without one every Qt start in the build and the tests complains.
ifeq ($(XDG_RUNTIME_DIR),)
export XDG_RUNTIME_DIR := $(abspath $(BUILD))/runtime
OWN_RUNTIME := 1
endif

# What `make` builds and installs: the program, its studio module and their data files.
PROGRAM_TARGETS := spindrel spindrel_studio program_data

all: program
	@$(RELEASE)/spindrel

runtime:
ifneq ($(OWN_RUNTIME),)
	@mkdir -p $(XDG_RUNTIME_DIR) && chmod 700 $(XDG_RUNTIME_DIR)
endif

deps:
	@bash scripts/install-deps build

package-deps:
	@bash scripts/install-deps package

test-deps:
	@bash scripts/install-deps test

# `make` and `make test` share one build folder, so neither compiles what the other built.
# The first `make` configures it without tests and benchmarks; `make test` turns them on once;
# after that `make` keeps the folder's options and builds only the program's targets.
program: deps runtime
	@test -f $(RELEASE)/build.ninja || cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DSPINDREL_TESTS=OFF -DSPINDREL_BENCH=OFF >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS) --target $(PROGRAM_TARGETS)

release: test-deps runtime
	@test -f $(RELEASE)/build.ninja && grep -qx 'SPINDREL_TESTS:BOOL=ON' $(RELEASE)/CMakeCache.txt && \
	  grep -qx 'SPINDREL_BENCH:BOOL=ON' $(RELEASE)/CMakeCache.txt || \
	  cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPINDREL_TESTS=ON \
	  -DSPINDREL_BENCH=ON >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)

asan: test-deps
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPINDREL_SANITIZE=ON \
	  -DSPINDREL_STUDIO=OFF -DSPINDREL_BENCH=OFF >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

fuzz: test-deps
	@cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DSPINDREL_FUZZ=ON -DSPINDREL_STUDIO=OFF -DSPINDREL_TESTS=OFF -DSPINDREL_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS)

# The fuzzer and the sanitised engine tests run first, so that the full test run's summary
# closes the output.
test: release asan $(if $(SKIP_FUZZ),,fuzz)
ifeq ($(SKIP_FUZZ),)
	@bash scripts/run-fuzz $(FUZZ) $(FUZZ_SECONDS)
endif
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS)
	cd $(RELEASE) && dbus-run-session -- ctest --output-on-failure -j $(JOBS)

bench: release
	@for b in $(RELEASE)/*_bench; do echo "== $$b"; $$b; done

# Installs the program, its desktop entry, icons, man page and AppStream data under PREFIX
# (DESTDIR is honoured), and keeps the list of what it wrote for `make uninstall`.
install: program
	@bash scripts/install-files $(RELEASE) $(PREFIX) $(RELEASE)/installed-files.txt

# Removes exactly what the last install wrote, under the DESTDIR it was given.
uninstall:
	@bash scripts/uninstall-files $(RELEASE)/installed-files.txt

# A Debian package in $(BUILD)/package.
package: package-deps program
	cd $(RELEASE) && cpack -G DEB -B $(abspath $(BUILD))/package

clean:
	rm -rf $(BUILD)
