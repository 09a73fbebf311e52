# Two set-up commands: `make demo` and `make test`. Both install what is
# missing, configure and build first. The interpreter is named once, in
# CMakeLists.txt (ZQ_PYTHON); the targets below take it from the build.
JOBS := $(shell nproc)

.PHONY: demo demo-cpp test setup build build-san build-fuzz test-cpp test-san test-python test-fuzz fuzz

demo: build
	cmake --build build --target run-demo

# The C++ example against the same server.
demo-cpp: build
	cmake --build build --target run-demo-cpp

test: test-cpp test-san test-python test-fuzz

# Seconds each fuzz target runs in `make test`; `make fuzz FUZZ_SECONDS=3600`
# is a longer run of the same targets.
FUZZ_SECONDS ?= 60

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

build-san: setup
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON -DZQ_BUILD_BENCH=OFF -DZQ_BUILD_EXAMPLES=OFF
	cmake --build build-san -j $(JOBS)

# The fuzz targets: clang 14 with libFuzzer, ASan and UBSan (setup installs
# them).
build-fuzz: setup
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
		-DCMAKE_CXX_COMPILER=clang++-14 -DZQ_FUZZ=ON -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_BENCH=OFF \
		-DZQ_BUILD_EXAMPLES=OFF
	cmake --build build-fuzz -j $(JOBS)

test-fuzz: build-fuzz
	bash scripts/fuzz.sh build-fuzz 60 $(JOBS)

fuzz: build-fuzz
	bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)

test-cpp: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-san: build-san
	cd build-san && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)

test-python: build
	cmake --build build --target pytest
