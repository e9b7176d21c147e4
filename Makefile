# make        install what the program needs, build it, and open the studio with the built-in sample
# make test   install what the tests need too, build everything, and run every test (with the fuzzer)
# make bench  build and run the benchmarks
# make install / make uninstall   PREFIX=/usr/local by default; DESTDIR stages
# make SOURCE_URL=https://...     the page the studio's attribution link opens (kept by the folder)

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
DESTDIR ?=

# The attribution link's page and the host name it shows (taken from the page unless given).
# Either one, given once, reconfigures the build folder, which keeps it for later builds.
SOURCE_URL ?=
SOURCE_HOST ?= $(if $(SOURCE_URL),$(shell printf '%s' '$(SOURCE_URL)' | sed -E 's|^[A-Za-z][A-Za-z0-9+.-]*://([^/:?#@]*@)?([^/:?#]+).*|\2|'))
SOURCE_FLAGS := $(if $(SOURCE_URL),-DSPINDREL_SOURCE_URL='$(SOURCE_URL)') \
                $(if $(SOURCE_HOST),-DSPINDREL_SOURCE_HOST='$(SOURCE_HOST)')

# Qt wants a private runtime folder, and a root shell without a desktop session (CI) has none:
# without one every Qt start in the build and the tests complains.
ifeq ($(XDG_RUNTIME_DIR),)
export XDG_RUNTIME_DIR := $(abspath $(BUILD))/runtime
OWN_RUNTIME := 1
endif

# What `make` builds and installs: the program, its companion command, its studio module and
# their data files.
PROGRAM_TARGETS := spindrel spindrel_render spindrel_studio program_data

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
	@$(if $(strip $(SOURCE_FLAGS)),cmake -S . -B $(RELEASE) $(SOURCE_FLAGS) >/dev/null,:)
	@cmake --build $(RELEASE) -j $(JOBS) --target $(PROGRAM_TARGETS)

release: test-deps runtime
	@test -f $(RELEASE)/build.ninja && grep -qx 'SPINDREL_TESTS:BOOL=ON' $(RELEASE)/CMakeCache.txt && \
	  grep -qx 'SPINDREL_BENCH:BOOL=ON' $(RELEASE)/CMakeCache.txt || \
	  cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPINDREL_TESTS=ON \
	  -DSPINDREL_BENCH=ON >/dev/null
	@$(if $(strip $(SOURCE_FLAGS)),cmake -S . -B $(RELEASE) $(SOURCE_FLAGS) >/dev/null,:)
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
	@bash scripts/run-tests $(ASAN) $(JOBS)
	@bash scripts/run-tests $(RELEASE) $(JOBS) dbus-run-session --

bench: release
	@for b in $(RELEASE)/*_bench; do echo "== $$b"; $$b; done

# Installs the program, its desktop entry, icons, man page and AppStream data under PREFIX
# (DESTDIR is honoured), and keeps the record of what it wrote beside them, in
# PREFIX/share/spindrel/installed-files.
install: program
	@DESTDIR='$(DESTDIR)' bash scripts/install-files $(RELEASE) '$(PREFIX)'

# Removes what the installs under PREFIX (and DESTDIR) recorded; needs no build.
uninstall:
	@DESTDIR='$(DESTDIR)' bash scripts/uninstall-files '$(PREFIX)'

# A Debian package in $(BUILD)/package.
package: package-deps program
	cd $(RELEASE) && cpack -G DEB -B $(abspath $(BUILD))/package

clean:
	rm -rf $(BUILD)
