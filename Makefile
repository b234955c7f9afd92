# The README's commands. Each installs what is missing first, so a fresh
# Debian machine needs nothing but make and this checkout.
JOBS ?= $(shell nproc)
BUILD_TEST := build
BUILD_REL := build-release

.PHONY: all deps build test test-clang failover demo bench package fuzz soak reliability clean format

all: build

deps:
	@./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_WERROR=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)

test: build
	cd $(BUILD_TEST) && ctest --output-on-failure -j $(JOBS)

# A second compiler: everything built with clang, warnings as errors (the
# benchmarks too, which the sanitized build leaves out), and the unit and
# fault tests run on that build.
BUILD_CLANG := build-clang
test-clang: deps
	@./scripts/install-deps clang
	cmake -S . -B $(BUILD_CLANG) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	  -DORV_SANITIZE=OFF -DORV_WERROR=ON
	cmake --build $(BUILD_CLANG) -j $(JOBS)
	cd $(BUILD_CLANG) && ctest --output-on-failure -j $(JOBS) -L 'unit|fault'

# The practice server failing over under load: a formation of the test's
# own (scripts/test-formation), four walkout loops and a posting run, the
# primary lost in four ways; its notes join the reliability table's.
failover: build
	./tests/failover/failover_test.sh $(BUILD_TEST)/bin $(BUILD_TEST)/fault-results

# The demo runs the Release build, as the package ships it: only the five
# programs are built there (the benchmarks are make bench's).
PROGRAMS := KLV03000 KLV03014 KLV03015 KLV03016 orvfile
demo: deps
	cmake -S . -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_SANITIZE=OFF
	cmake --build $(BUILD_REL) -j $(JOBS) --target $(PROGRAMS)
	@[ -f demo/STATIC.DAT ] || $(BUILD_REL)/bin/orvfile demo demo
	cd demo && PATH="$(CURDIR)/$(BUILD_REL)/bin:$$PATH" KLV03000

bench: deps
	cmake -S . -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_SANITIZE=OFF
	cmake --build $(BUILD_REL) -j $(JOBS)
	$(BUILD_REL)/bin/orv_bench

# Each libFuzzer target for FUZZ_SECONDS; new corpus entries and any crash
# land under tests/fuzz, where the test build replays them.
FUZZ_SECONDS ?= 60
BUILD_FUZZ := build-fuzz
fuzz:
	@./scripts/install-deps clang libclang-rt-14-dev
	cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DORV_FUZZ=ON
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	for t in amounts load import; do \
	  $(BUILD_FUZZ)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	    -artifact_prefix=tests/fuzz/crashes/$$t/ tests/fuzz/corpus/$$t || exit 1; \
	done

# The fault tests with many more instants, rounds and keys.
soak: build
	cd $(BUILD_TEST) && ORV_SOAK=1 ./bin/orv_fault_tests

# The reliability table (doc/reliability.md), from the fault tests' own notes.
reliability: test
	@./scripts/reliability-table $(BUILD_TEST)/fault-results

# A Debian package of a Release build, in build-release/.
package: deps
	cmake -S . -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_SANITIZE=OFF
	cmake --build $(BUILD_REL) -j $(JOBS)
	cd $(BUILD_REL) && cpack

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_TEST) $(BUILD_REL) $(BUILD_CLANG)
