# Thin wrapper around CMake and CTest.
.PHONY: all example test bench clean
all:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j
example:
	bash scripts/example.sh
test:
	bash scripts/test.sh
bench:
	bash bench/run.sh
clean:
	rm -rf build build-sanitize
