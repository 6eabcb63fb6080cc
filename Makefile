# The front door: make (build), make run, make test, make bench. Everything else is CMake + Ninja in build/.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build deps run test bench package clean configure

all: build

deps:
	./scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: $(BUILD)/build.ninja
	ninja -C $(BUILD) -j $(JOBS)

run: deps build
	$(BUILD)/src/morvane

test: deps build
	./scripts/test.sh $(BUILD)

bench: deps build
	./scripts/bench.sh $(BUILD)

# The router fuzzer for ten minutes (FUZZ_SECONDS) in its own clang build; what reached new code joins the
# tree's corpus (tests/fuzz/corpus).
FUZZ_SECONDS ?= 600
fuzz: deps
	MERGE=1 ./scripts/fuzz.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# A Debian package of the install rules (cmake/install.cmake), installed with `sudo apt install ./$(BUILD)/morvane_*.deb`.
package: deps build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) web/dist
