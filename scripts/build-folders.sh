# Sourced by scripts/run, scripts/test and scripts/fuzz: the two build folders they share, each
# always configured the same way, so that no script reconfigures (and rebuilds) what another made.
#   build       g++, warnings as errors: the program (scripts/run) and the plain test suite
#   build-asan  clang, AddressSanitizer + UndefinedBehaviorSanitizer on every target, which is also
#               instrumented for libFuzzer: the sanitized test suite and the fuzz programs
# Both use the compiler cache when it is installed (see CMakeLists.txt).

plain_build=build
sanitized_build=build-asan

configure_plain() {
  cmake -S . -B "$plain_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON
}

configure_sanitized() {
  cmake -S . -B "$sanitized_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_WERROR=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TOOLS=OFF
}
