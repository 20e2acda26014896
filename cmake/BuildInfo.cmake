# Writes the build time (RFC 1123 with a numeric zone) and the source
# revision into a source file; run at build time by the build_info target.
string(TIMESTAMP build_time "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(sha "")
find_program(GIT git)
if(GIT AND EXISTS ${SOURCE_DIR}/.git)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse HEAD
                  OUTPUT_VARIABLE sha OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
set(content "// Generated at build time.\n#include \"common/app/BuildInfo.h\"\n\nnamespace plugin::app {\nconst char* const BuildCommitSHA = \"${sha}\";\nconst char* const BuildTime = \"${build_time}\";\n}  // namespace plugin::app\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE ${OUT} "${content}")
endif()
