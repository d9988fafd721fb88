# libFuzzer builds (TARVEL_FUZZ): every target is compiled with the fuzzer's coverage hooks, ASan and
# UBSan, so the code a fuzz target reaches in tarvel_core is watched as closely as the target itself.
# The targets themselves are made in fuzz/CMakeLists.txt.
if(NOT TARVEL_FUZZ)
    return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "TARVEL_FUZZ needs clang 16 or later: -DCMAKE_CXX_COMPILER=clang++-16")
endif()
if(TARVEL_BUILD_TESTS)
    message(FATAL_ERROR "TARVEL_FUZZ builds only the fuzz targets: add -DTARVEL_BUILD_TESTS=OFF")
endif()

# libstdc++ 12 offers std::expected only when __cpp_concepts claims complete C++20 concepts, which
# clang 16 does not yet claim although it compiles std::expected correctly.
add_compile_definitions($<$<COMPILE_LANGUAGE:CXX>:__cpp_concepts=202002L>)
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined>
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
