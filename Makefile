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

# The page build's packages (web/node_modules), installed when missing or older than the lock file, so
# that `make` alone builds a fresh clone; the same stamp as scripts/install-deps.sh.
WEB_PACKAGES := web/node_modules/.install-stamp
$(WEB_PACKAGES): web/package-lock.json
	@command -v npm >/dev/null 2>&1 || { echo "make: the pages need npm to build, and it is not installed: run 'make deps' (it installs every build dependency)" >&2; exit 1; }
	cd web && npm ci --no-audit --no-fund
	touch $@

build: $(BUILD)/build.ninja $(WEB_PACKAGES)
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
