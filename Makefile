# make        install what is missing, build, and open the studio with the built-in sample
# make test   install what is missing, build, and run every test (with the fuzzer)
# make bench  build and run the benchmarks

BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
# SKIP_FUZZ=1 skips the fuzzing run locally; CI never sets it.
SKIP_FUZZ ?=

RELEASE := $(BUILD)/release
ASAN := $(BUILD)/asan
FUZZ := $(BUILD)/fuzz

.PHONY: all deps release asan fuzz test bench install uninstall package clean

PREFIX ?= /usr/local

all: release
	$(RELEASE)/spindrel

deps:
	@bash scripts/install-deps

release: deps
	@cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS)

asan: deps
	@cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPINDREL_SANITIZE=ON \
	  -DSPINDREL_STUDIO=OFF -DSPINDREL_BENCH=OFF >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

fuzz: deps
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

# Installs the program, its desktop entry and icons under PREFIX (DESTDIR is honoured).
install: release
	cmake --install $(RELEASE) --prefix $(PREFIX)
	@cp $(RELEASE)/install_manifest.txt $(RELEASE)/installed-files.txt

# Removes exactly what the last install wrote.
uninstall:
	@test -f $(RELEASE)/installed-files.txt || { echo "nothing installed from $(RELEASE)"; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do rm -fv "$$f"; done < $(RELEASE)/installed-files.txt
	@rm -f $(RELEASE)/installed-files.txt

# A Debian package in $(BUILD)/package.
package: release
	cd $(RELEASE) && cpack -G DEB -B $(CURDIR)/$(BUILD)/package

clean:
	rm -rf $(BUILD)
