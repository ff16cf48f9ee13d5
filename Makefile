# The front door. Each target installs the Debian packages that it lacks, then leaves the work to CMake.

JOBS    ?= $(shell nproc)
PRESET  ?= release
SECONDS ?= 60

BUILD_PACKAGES   := g++ cmake ninja-build ccache googletest
WINDOWS_PACKAGES := g++-mingw-w64-i686-posix libc6-i386 lib32gcc-s1
FUZZ_PACKAGES    := clang-16 libclang-rt-16-dev

SOURCES = $(shell find include src tests examples -name '*.h' -o -name '*.cpp' -o -name '*.inc')

# $(call build,preset,target)
define build
	@scripts/need-packages $(BUILD_PACKAGES)
	cmake --preset $(1) --log-level=WARNING
	cmake --build build/$(1) -j $(JOBS) --target $(2)
endef

# $(call run_tests,preset[,seconds]): each test gets the time limit given, ten minutes by default.
run_tests = ctest --test-dir build/$(1) -j $(JOBS) --output-on-failure --no-tests=error --timeout $(or $(2),600)

.NOTPARALLEL:
.PHONY: example test test-o3 test-sanitize test-threads test-windows lint format sweep fuzz clean

example:
	$(call build,release,driver_client kernel_listing)
	build/release/bin/driver_client build/release/example_kernel.bin
	build/release/bin/kernel_listing build/release/example_kernel.bin LoomC

test:
	$(call build,release,all)
	$(call run_tests,release)

test-o3:
	$(call build,release-o3,all)
	$(call run_tests,release-o3)

test-sanitize:
	$(call build,sanitize,all)
	$(call run_tests,sanitize,1500)

test-threads:
	$(call build,threads,all)
	$(call run_tests,threads)

test-windows:
	@scripts/need-packages $(WINDOWS_PACKAGES)
	$(call build,windows,all)
	scripts/run-windows --prepare
	$(call run_tests,windows)
	scripts/check-dll build/windows/bin/tarn.dll
	scripts/run-windows build/windows/bin/driver_client.exe

lint:
	@scripts/need-packages clang-format python3
	@printf '%s\n' $(SOURCES) | xargs -P $(JOBS) -n 32 clang-format --dry-run --Werror
	@scripts/check-include-order

format:
	@scripts/need-packages clang-format
	@printf '%s\n' $(SOURCES) | xargs -P $(JOBS) -n 32 clang-format -i

sweep:
	$(if $(SHADERS),,$(error Usage: make sweep SHADERS=<folder> [PRESET=sanitize]))
	$(call build,$(PRESET),sweep)
	@build/$(PRESET)/bin/sweep "$(SHADERS)"

fuzz:
	$(if $(TARGET),,$(error Usage: make fuzz TARGET=d3d10|d3d9|program_binary [SECONDS=<n>]))
	@scripts/need-packages $(FUZZ_PACKAGES)
	$(call build,fuzz,fuzz_$(TARGET))
	@mkdir -p build/fuzz/corpus/$(TARGET)
ifeq ($(TARGET),program_binary)
	cmake --build build/fuzz -j $(JOBS) --target program_binary_seeds
	build/fuzz/bin/program_binary_seeds build/fuzz/corpus/$(TARGET)
endif
	build/fuzz/bin/fuzz_$(TARGET) -max_total_time=$(SECONDS) -timeout=60 -artifact_prefix=build/fuzz/ build/fuzz/corpus/$(TARGET)

clean:
	rm -rf build
