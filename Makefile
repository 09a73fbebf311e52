# Two set-up commands: `make demo` and `make test`. Both install what is
# missing, configure and build first. The interpreter is named once, in
# CMakeLists.txt (ZQ_PYTHON); the targets below take it from the build.
JOBS := $(shell nproc)

.PHONY: demo demo-cpp test setup build build-san test-cpp test-san test-python

demo: build
	cmake --build build --target run-demo

# The C++ example against the same server.
demo-cpp: build
	cmake --build build --target run-demo-cpp

test: test-cpp test-san test-python

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j $(JOBS)

build-san: setup
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON -DZQ_BUILD_BENCH=OFF -DZQ_BUILD_EXAMPLES=OFF
	cmake --build build-san -j $(JOBS)

test-cpp: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-san: build-san
	cd build-san && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)

test-python: build
	cmake --build build --target pytest
