# The front door: `make demo` and `make test`.

BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)

.PHONY: demo test deps build build-asan check check-asan fuzz-import windows test-windows deps-windows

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

# The deliverables as Windows files, 64-bit and 32-bit, from the same sources
# (MinGW-w64); their resources take the Linux build's generated data.
WIN64_BUILD ?= build-win64
WIN32_BUILD ?= build-win32

deps-windows:
	@tools/install-deps --windows

windows: deps-windows build
	cmake -S . -B $(WIN64_BUILD) -G Ninja --toolchain cmake/mingw-x86_64.cmake \
	      -DCMAKE_BUILD_TYPE=Release -DCE_HOST_BUILD=$(CURDIR)/$(BUILD)
	cmake --build $(WIN64_BUILD) -j $(JOBS)
	cmake -S . -B $(WIN32_BUILD) -G Ninja --toolchain cmake/mingw-i686.cmake \
	      -DCMAKE_BUILD_TYPE=Release -DCE_HOST_BUILD=$(CURDIR)/$(BUILD)
	cmake --build $(WIN32_BUILD) -j $(JOBS)

# The 64-bit files driven under Wine, as the device's host drives them, and
# each result compared with the same session on Linux.
test-windows: windows
	tools/windows-session/run $(BUILD) $(WIN64_BUILD)
