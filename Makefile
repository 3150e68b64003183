# The two commands of the README, and a few for developers. `make` alone builds.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# `make install` puts kavro, its libraries and the examples under
# $(DESTDIR)$(PREFIX); the installed tree finds its parts relative to itself.
PREFIX ?= /usr/local
DESTDIR ?=

.DEFAULT_GOAL := build
.PHONY: run test deps build install bench sanitize fuzz fuzz-all clean

deps:
	@scripts/deps

# Configuring looks for the packages, so deps comes first, under -j too.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Prints the bundled example as a label stream into out/, and shows its
# labels as the printer prints them beside it.
run: build
	@mkdir -p out
	$(BUILD)/tools/kavro print examples/shipping.json -o out/shipping.kpl --stats
	$(BUILD)/tools/kavro view --size 101.6x152.4 out/shipping.kpl -o out/shipping
	@echo "wrote out/shipping.kpl and its labels, out/shipping/label-*.png"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Benchmarks, built with optimisation in a tree of their own.
bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do $$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done

# The whole test suite built under AddressSanitizer and UBSan. (`make test`
# also builds the compressor's thread test under ThreadSanitizer.)
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVRO_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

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
	rm -rf $(BUILD) build-bench build-asan build-fuzz out
