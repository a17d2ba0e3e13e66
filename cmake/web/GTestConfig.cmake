# The web build has no tests (their runner is a native program), but the top level asks for
# GoogleTest before it reads IRON_BUILD_TESTS: this answers with empty targets.
foreach(_t gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${_t})
    add_library(GTest::${_t} INTERFACE IMPORTED GLOBAL)
  endif()
endforeach()
set(GTest_FOUND TRUE)
