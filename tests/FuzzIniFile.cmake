# The libFuzzer targets, built only where the compiler is clang and links
# -fsanitize=fuzzer; elsewhere they are left out silently. Each compiles the
# code it fuzzes itself: the coverage instrumentation the fuzzer steers by has
# to reach the parser, and the libraries are built without it.
# fuzz_IniFile: the INI reader. fuzz_Options: the number texts and the
# command line of every mode. fuzz_PngTexts: the text chunks of a picture.
# Seed inputs are in tests/fuzz/.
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
target_include_directories(fuzz_IniFile PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fuzz_IniFile PRIVATE vadaru_options vadaru_common Qt6::Core)
target_compile_options(fuzz_IniFile PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_IniFile PRIVATE -fsanitize=fuzzer,address,undefined)

find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
# The command line's parser with the input table, the sweep's ranges and
# experiment files, the measures' texts and the reading of a run's identity (its Kennung, the text
# chunks of a picture to repeat), compiled here; what the parser only calls
# into (the fit's option readers, the simulation) comes from the libraries,
# whose members are taken only for what the files above leave open.
add_executable(fuzz_Options fuzz_Options.cpp ${PROJECT_SOURCE_DIR}/app/CommandLine.cpp
  ${PROJECT_SOURCE_DIR}/inputs/InputTable.cpp ${PROJECT_SOURCE_DIR}/inputs/MeasureText.cpp
  ${PROJECT_SOURCE_DIR}/sweep/SweepPlan.cpp ${PROJECT_SOURCE_DIR}/sweep/Hypercube.cpp
  ${PROJECT_SOURCE_DIR}/sweep/Experiment.cpp ${PROJECT_SOURCE_DIR}/simulation/Measures.cpp
  ${PROJECT_SOURCE_DIR}/simulation/MeasureWords.cpp
  ${PROJECT_SOURCE_DIR}/simulation/Kennung.cpp ${PROJECT_SOURCE_DIR}/simulation/RunIdentity.cpp
  ${PROJECT_SOURCE_DIR}/chart/PngWriter.cpp ${PROJECT_SOURCE_DIR}/common/NumberText.cpp)
target_include_directories(fuzz_Options PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fuzz_Options PRIVATE vadaru_options vadaru_fit vadaru_common Qt6::Gui
  PNG::PNG ZLIB::ZLIB)
target_compile_options(fuzz_Options PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_Options PRIVATE -fsanitize=fuzzer,address,undefined)

# The picture-text reader: the chunks of a file from outside, as "Lauf
# wiederholen…" and --wiederhole read them, and the command taken from them.
add_executable(fuzz_PngTexts fuzz_PngTexts.cpp ${PROJECT_SOURCE_DIR}/chart/PngWriter.cpp
  ${PROJECT_SOURCE_DIR}/simulation/Kennung.cpp ${PROJECT_SOURCE_DIR}/simulation/RunIdentity.cpp)
target_include_directories(fuzz_PngTexts PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fuzz_PngTexts PRIVATE vadaru_options vadaru_simulation vadaru_inputs
  vadaru_common Qt6::Gui PNG::PNG ZLIB::ZLIB)
target_compile_options(fuzz_PngTexts PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_PngTexts PRIVATE -fsanitize=fuzzer,address,undefined)
