# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
FUZZ_TARGETS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_FLAGS ?=
PREFIX ?= /usr/local
DIST ?= dist

SOURCES = $(shell git ls-files '*.cpp' '*.h' | grep -v '^tests/layers/')

.PHONY: all setup configure build program test test-asan fuzz-build fuzz fuzz-seeds demo bench install deb format format-check tidy clean

all: build

setup:
	./scripts/setup

configure: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what a user runs: the program, its two modules, its themes and manual.
program: configure
	cmake --build $(BUILD) --target rastello_program -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DRASTELLO_SANITIZE=ON $(ASAN_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(abspath tests/lsan.supp):print_suppressions=0 \
	  ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets, built with clang (installs it).
fuzz-build:
	./scripts/setup --fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTELLO_FUZZ=ON -DRASTELLO_TESTS=OFF
	cmake --build $(FUZZ_BUILD) --target fuzz_targets -j $(JOBS)

# Each libFuzzer target for FUZZ_TIME seconds; stops at the first finding.
fuzz: fuzz-build
	fuzz/run --build $(FUZZ_BUILD) --time $(FUZZ_TIME) $(FUZZ_TARGETS)

# Each target once over its seeds and past findings, no fuzzing: what CI runs.
fuzz-seeds: fuzz-build
	fuzz/run --build $(FUZZ_BUILD) --seeds $(FUZZ_TARGETS)

demo: program
	./scripts/demo $(abspath $(BUILD))

# Side-by-side timing against ImageMagick, GraphicsMagick and vips (installs them).
bench: build
	./scripts/setup --bench
	bench/run --build $(abspath $(BUILD)) --markdown bench/RESULTS.md

# Installs the build under PREFIX (DESTDIR, when set, is put in front of every path).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package, built from a copy of the tree into DIST and checked with lintian.
deb:
	./scripts/setup --deb
	JOBS=$(JOBS) ./scripts/deb $(abspath $(DIST))

# Every source in the style of .clang-format; format-check fails on any line that is not.
format: setup
	clang-format -i $(SOURCES)

format-check: setup
	clang-format --dry-run -Werror $(SOURCES)

# clang-tidy with the checks of .clang-tidy over every source of the build (installs clang-tidy).
tidy: configure
	./scripts/setup --tidy
	./scripts/tidy $(BUILD) $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
