#pragma once

#include <cstdio>
#include <cstdlib>

// A promise broken by an input: says which and aborts, so libFuzzer keeps the input as a crash and the
// corpus replay of the test build fails.
#define FUZZ_CHECK(condition)                                                                         \
    do {                                                                                              \
        if (!(condition)) {                                                                           \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                             \
        }                                                                                             \
    } while (false)
