# The README's commands. Each installs what is missing first, so a fresh
# Debian machine needs nothing but make and this checkout.
JOBS ?= $(shell nproc)
BUILD_TEST := build
BUILD_REL := build-release

.PHONY: all deps build test demo bench package clean format

all: build

deps:
	@./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)

test: build
	cd $(BUILD_TEST) && ctest --output-on-failure -j $(JOBS)

demo: build
	@[ -f demo/STATIC.DAT ] || $(BUILD_TEST)/bin/orvfile demo demo
	cd demo && PATH="$(CURDIR)/$(BUILD_TEST)/bin:$$PATH" KLV03000

bench: deps
	cmake -S . -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_SANITIZE=OFF
	cmake --build $(BUILD_REL) -j $(JOBS)
	$(BUILD_REL)/bin/orv_bench

# A Debian package of a Release build, in build-release/.
package: deps
	cmake -S . -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_SANITIZE=OFF
	cmake --build $(BUILD_REL) -j $(JOBS)
	cd $(BUILD_REL) && cpack

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_TEST) $(BUILD_REL)
