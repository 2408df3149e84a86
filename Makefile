# Front door of the build. `make test` and `make demo` work on a fresh machine (after `make deps`,
# which they run for you when a package is missing).

BUILD_DIR ?= build
WINDOWS_BUILD_DIR ?= build-windows
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

ifeq ($(SANITIZE),1)
BUILD_DIR := build-asan
CMAKE_FLAGS += -DZK_SANITIZE=ON
endif

.PHONY: all deps build test demo windows bench clean format

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	@bash scripts/install-deps.sh
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure --no-tests=error

demo: build
	@bash scripts/demo.sh $(BUILD_DIR)

windows:
	@bash scripts/install-deps.sh
	cmake -S . -B $(WINDOWS_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)
	@file $(WINDOWS_BUILD_DIR)/bin/ZkLauncher.exe $(WINDOWS_BUILD_DIR)/bin/zkcheck.exe

bench: build
	@bash bench/run.sh $(BUILD_DIR)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan $(WINDOWS_BUILD_DIR)
