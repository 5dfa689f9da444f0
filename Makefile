# The front door: `make demo` and `make test`.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: demo test deps build build-asan check check-asan fuzz-import

demo: deps build
	tools/run-demo $(BUILD)

test: deps check check-asan

deps:
	@tools/install-deps

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCE_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-asan: build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

FUZZ_SECONDS ?= 60

fuzz-import: deps
	cmake -DSOURCE_DIR=$(CURDIR) -DBUILD_DIR=$(CURDIR)/build-fuzz -DSECONDS=$(FUZZ_SECONDS) \
	      -P tools/mailstore/fuzz/run_fuzz.cmake
