# Writes the source revision the build is made from into a header, run at
# every build; the header changes (and BuildInfo.cpp is compiled again)
# only when the revision does.
# -DSOURCE_DIR=<checkout> -DOUTPUT=<header>
set(revision "unbekannt")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND head)
    set(revision "${head}")
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(changes)
      set(revision "${revision} mit Änderungen")
    endif()
  endif()
endif()
file(WRITE ${OUTPUT}.new "#define VADARU_SOURCE_REVISION \"${revision}\"\n")
configure_file(${OUTPUT}.new ${OUTPUT} COPYONLY)
file(REMOVE ${OUTPUT}.new)
