# Sourced by scripts/test and scripts/fuzz: the one sanitizer tree (build-asan), where
# clang builds every library with AddressSanitizer, UndefinedBehaviorSanitizer and the
# fuzzer's coverage, and in it the unit tests and the fuzz targets. Unoptimised with line
# tables only: compiling is most of its cost, the tests' time is mostly the GL driver's,
# and line tables are enough for the reports' stacks.

# configure_sanitizer_tree TREE: configured every time, so an old tree takes up the
# current options (a tree made by another compiler is made anew).
configure_sanitizer_tree() {
  cmake -S "$root" -B "$1" -G Ninja -Wno-dev -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="-O0 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O0 -gline-tables-only" \
    -DTOLLVANE_E2E=OFF -DTOLLVANE_BENCH=OFF -DTOLLVANE_SANITIZE=address,undefined -DTOLLVANE_FUZZ=ON >/dev/null
}
