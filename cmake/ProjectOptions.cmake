# One INTERFACE target that carries the language standard and the warnings;
# every target of the project links it.
add_library(vadaru_options INTERFACE)
target_compile_features(vadaru_options INTERFACE cxx_std_20)
target_compile_options(vadaru_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
if(VADARU_WERROR)
  target_compile_options(vadaru_options INTERFACE -Werror)
endif()
if(VADARU_SANITIZE)
  # Halting on the first report: a finding fails the test instead of a line in its log.
  target_compile_options(vadaru_options INTERFACE -fsanitize=address,undefined
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(vadaru_options INTERFACE -fsanitize=address,undefined)
endif()
if(VADARU_TSAN)
  target_compile_options(vadaru_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vadaru_options INTERFACE -fsanitize=thread)
endif()
