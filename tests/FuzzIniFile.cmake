# The libFuzzer target for the INI reader, built only where the compiler is
# clang and links -fsanitize=fuzzer; elsewhere it is left out silently.
# It compiles the reader itself: the coverage instrumentation the fuzzer
# steers by has to reach the parser, and the library is built without it.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  return()
endif()
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
]] VADARU_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT VADARU_HAVE_LIBFUZZER)
  return()
endif()
add_executable(fuzz_IniFile fuzz_IniFile.cpp ${PROJECT_SOURCE_DIR}/settings/IniFile.cpp)
target_include_directories(fuzz_IniFile PRIVATE ${PROJECT_SOURCE_DIR}/settings)
target_link_libraries(fuzz_IniFile PRIVATE vadaru_options vadaru_common Qt6::Core)
target_compile_options(fuzz_IniFile PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_IniFile PRIVATE -fsanitize=fuzzer,address,undefined)
