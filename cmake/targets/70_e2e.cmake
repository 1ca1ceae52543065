# The end-to-end test: a shop's whole day lived through the real pages of the
# application, every figure checked against what the test typed, then the shop
# backed up to a tavo-cloud (on the PostgreSQL that scripts/services.sh starts)
# and restored on a second store. Declared by hand rather than with tavo_test:
# it links the cloud server. It is judged by what it checks, not by its speed:
# under the sanitizers on a machine busy with the rest of the suite a day takes
# about five minutes (a minute and a half alone), so it has fifteen.

if(TAVO_BUILD_TESTS)
  add_executable(tavo_e2e_tests tests/ui/ui_test_main.cpp tests/ui/home_table_for_tests.cpp tests/e2e/shop_day_test.cpp tests/ui/account/test_cloud.cpp)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/ui/account/test_cloud.cpp PROPERTIES COMPILE_DEFINITIONS QT_NO_KEYWORDS)
  target_include_directories(tavo_e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/app ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(tavo_e2e_tests PRIVATE ${TAVO_WARNINGS})
  # The built asset bundle holds the fonts that the report PDF embeds.
  add_dependencies(tavo_e2e_tests tavo_bundle)
  target_compile_definitions(tavo_e2e_tests PRIVATE TAVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             TAVO_BUNDLE_DIR="${TAVO_BUNDLE_DIR}")
  target_link_libraries(tavo_e2e_tests PRIVATE tavo_ui tavo_intake tavo_cloud_server Qt6::Test GTest::gmock GTest::gtest_main)
  gtest_discover_tests(tavo_e2e_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
endif()
