# Shared helpers for declaring Tavo's targets.

# Change sets are written with designated initializers that leave absent
# fields out on purpose, so missing-field warnings are noise here.

set(TAVO_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# Batched builds compile several sources as one: a type in one source's
# anonymous namespace then looks, to GCC, as if a header had used it.
if(CMAKE_UNITY_BUILD)
  list(APPEND TAVO_WARNINGS -Wno-subobject-linkage)
endif()

# tavo_library(NAME SOURCES ... LIBS ...)
function(tavo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TAVO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# tavo_test(NAME SOURCES ... LIBS ...)
# One GoogleTest program; every test case in it is registered with CTest.
function(tavo_test name)
  if(NOT TAVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${TAVO_WARNINGS})
  target_compile_definitions(${name} PRIVATE TAVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# tavo_bench(NAME SOURCES ... LIBS ...): a Google Benchmark program (built, not run by the tests).
function(tavo_bench name)
  if(NOT TAVO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${TAVO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark)
endfunction()

# tavo_ui_area(AREA SOURCES ... [LIBS ...] [TESTS ...] [TEST_LIBS ...])
# One area of pages (app/ui/<area>/), declared in cmake/targets/6x_<area>.cmake:
#   tavo_ui_area(sell
#     SOURCES app/ui/sell/sell_screen.cpp app/ui/sell/payment_sheet.cpp
#     TESTS tests/ui/sell/sell_screen_test.cpp)
# makes the library tavo_ui_<area> on tavo_ui_base (plus LIBS: repositories,
# another area whose exported function it calls), links it into the shell's
# tavo_ui (so into the application and the destinations table), and makes the
# test program tavo_ui_<area>_tests (offscreen QApplication main). An area
# never links the shell: it opens other areas' pages through the kit's
# openDestination. Its tests link the shell, whose table names those pages.
function(tavo_ui_area area)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;TESTS;TEST_LIBS" ${ARGN})
  tavo_library(tavo_ui_${area} SOURCES ${A_SOURCES} LIBS tavo_ui_base ${A_LIBS})
  target_link_libraries(tavo_ui PUBLIC tavo_ui_${area})
  if(A_TESTS)
    tavo_test(tavo_ui_${area}_tests
      SOURCES ${CMAKE_SOURCE_DIR}/tests/ui/ui_test_main.cpp ${CMAKE_SOURCE_DIR}/tests/ui/home_table_for_tests.cpp
              ${A_TESTS}
      LIBS tavo_ui_${area} tavo_ui ${A_TEST_LIBS} Qt6::Test)
    if(TARGET tavo_ui_${area}_tests)
      # The fonts the build puts in the asset bundle, for tests that lay out
      # or measure text in the program's own fonts (tests/ui/program_look.h):
      # their folder, and the files themselves parted by "|".
      list(GET TAVO_FONT_FILES 0 _first_font)
      get_filename_component(_font_dir ${_first_font} DIRECTORY)
      string(JOIN "|" _font_files ${TAVO_FONT_FILES})
      target_compile_definitions(tavo_ui_${area}_tests PRIVATE
        TAVO_FONT_DIR="${_font_dir}" TAVO_FONT_FILES="${_font_files}")
    endif()
  endif()
endfunction()
