# The two commands of the README, and a few for developers. `make` alone builds.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# `make install` puts kavro, its libraries, the CUPS filter, its PPD and the
# examples under $(DESTDIR)$(PREFIX); the installed tree finds its parts
# relative to itself. The filter and the PPD are then linked where CUPS looks
# for them (scripts/install-cups), unless CUPS_LINKS=no.
PREFIX ?= /usr/local
DESTDIR ?=
CUPS_LINKS ?= yes

.DEFAULT_GOAL := build
.PHONY: run test deps build install bench bench-build sanitize tsan fuzz fuzz-all cross windows windows-test clang clean

deps:
	@scripts/deps

# Configuring looks for the packages, so deps comes first, under -j too.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Prints the bundled example as a label stream into out/, and shows its
# labels as the printer prints them beside it. Builds only the program and
# the driver module it loads.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target kavro-cli kavro
	@mkdir -p out
	$(BUILD)/tools/kavro print examples/shipping.json -o out/shipping.kpl --stats
	$(BUILD)/tools/kavro view --size 101.6x152.4 out/shipping.kpl -o out/shipping
	@echo "wrote out/shipping.kpl and its labels, out/shipping/label-*.png"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	@if [ "$(CUPS_LINKS)" != no ]; then DESTDIR="$(DESTDIR)" scripts/install-cups "$(PREFIX)"; fi

# Benchmarks, built with optimisation in a tree of their own.
bench-build: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)

bench: bench-build
	@for b in build-bench/bench/bench_*; do $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

# The whole test suite built under AddressSanitizer and UBSan. (`make test`
# also builds the thread tests under ThreadSanitizer; `make tsan` runs only them.)
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The concurrency tests under ThreadSanitizer: eight whole jobs on eight
# threads through the driver module and the stand-in engine, and two
# compressions at once, each built instrumented beside the normal build
# (`make test` runs them too).
tsan: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -R 'UnderThreadSanitizer$$'

# The KPL interpreter's fuzz target, built with clang (libFuzzer, ASan,
# UBSan) in a tree of its own, run for FUZZ_TIME seconds from the seed
# corpus. New inputs go to build-fuzz/corpus, findings to build-fuzz/artifacts
# (fuzz/README.md says what to do with them).
FUZZ_TIME ?= 60
fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)
	@mkdir -p build-fuzz/corpus build-fuzz/artifacts
	build-fuzz/fuzz/kpl_fuzz -max_total_time=$(FUZZ_TIME) -rss_limit_mb=2048 -timeout=5 \
	  -artifact_prefix=build-fuzz/artifacts/ build-fuzz/corpus fuzz/corpus/kpl

# The driver alone (driver/, no host/) compiled for 32- and 64-bit Windows
# with the mingw-w64 cross compilers: compile only, the project's standard and
# warning flags, so that nothing Linux-only or pointer-size bound creeps in.
# Every source is compiled afresh each time; nothing is kept.
CROSS_TARGETS ?= i686-w64-mingw32 x86_64-w64-mingw32
CROSS_FLAGS = -std=c++20 -Wall -Wextra -Werror -fno-exceptions -fno-rtti -O2 -DNDEBUG -Idriver
cross: deps
	@set -e; n=$$(find driver -name '*.cpp' | wc -l); \
	for t in $(CROSS_TARGETS); do \
	  echo "cross: $$t-g++, $$n driver sources"; \
	  find driver -name '*.cpp' | sort | \
	    xargs -P $(JOBS) -I{} $$t-g++ $(CROSS_FLAGS) -c {} -o /dev/null; \
	done; \
	echo "cross: clean for $(CROSS_TARGETS)"

# The driver as the Windows module it is (kavro.dll), the stand-in engine as
# kavrohost.dll and kavro.exe (print) over them, for 32-bit (build-win32) and
# 64-bit Windows (build-win64), with the mingw-w64 cross compilers and one
# toolchain file a target (cmake/).
windows: deps
	cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
	cmake --build build-win32 -j $(JOBS)
	cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
	cmake --build build-win64 -j $(JOBS)

# The built modules checked: their export and import tables, the 32-bit
# calling convention, and a table of jobs printed by kavro.exe under 64- and
# 32-bit wine (scripts/deps-windows installs it), each stream equal to the
# Linux build's (tests/windows/run).
windows-test: build windows
	@scripts/deps-windows
	tests/windows/run $(BUILD) build-win32 build-win64

# The whole project configured and built with clang in a tree of its own,
# with the same warning flags, and its tests run.
clang: deps
	cmake -S . -B build-clang -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-clang -j $(JOBS)
	cd build-clang && ctest --output-on-failure -j $(JOBS)

# Every fuzz target, the printer stand-in's and the driver's, each run for
# FUZZ_TIME seconds in turn from its seeds in fuzz/corpus/NAME, in the same
# clang tree as `make fuzz`. New inputs go to build-fuzz/corpora/NAME,
# findings to build-fuzz/artifacts/NAME-* (fuzz/README.md says what to do
# with them). Stops at the first target that finds something.
FUZZ_TARGETS := kpl devmode ddi archive puttext
FUZZ_FLAGS_archive := -max_len=16384
fuzz-run = build-fuzz/fuzz/$(1)_fuzz -max_total_time=$(FUZZ_TIME) -rss_limit_mb=2048 -timeout=5 \
  $(FUZZ_FLAGS_$(1)) -artifact_prefix=build-fuzz/artifacts/$(1)- build-fuzz/corpora/$(1) fuzz/corpus/$(1)
fuzz-all: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz -j $(JOBS)
	@mkdir -p build-fuzz/artifacts $(addprefix build-fuzz/corpora/,$(FUZZ_TARGETS))
	$(foreach t,$(FUZZ_TARGETS),$(call fuzz-run,$(t)) && ) true

clean:
	rm -rf $(BUILD) build-bench build-asan build-fuzz build-clang build-win32 build-win64 out
