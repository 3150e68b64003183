# The two commands of the README, and a few for developers. `make` alone builds.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# `make install` puts kavro, its libraries and the examples under
# $(DESTDIR)$(PREFIX); the installed tree finds its parts relative to itself.
PREFIX ?= /usr/local
DESTDIR ?=

.DEFAULT_GOAL := build
.PHONY: run test deps build install bench sanitize clean

deps:
	@scripts/deps

# Configuring looks for the packages, so deps comes first, under -j too.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Prints the bundled example as a label stream into out/.
run: build
	@mkdir -p out
	$(BUILD)/tools/kavro print examples/shipping.json -o out/shipping.kpl --stats
	@echo "wrote out/shipping.kpl"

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

clean:
	rm -rf $(BUILD) build-bench build-asan out
