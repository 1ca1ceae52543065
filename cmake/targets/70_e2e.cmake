# The end-to-end test: a shop's whole day lived through the real pages of the
# application, every figure checked against what the test typed.

tavo_test(tavo_e2e_tests
  SOURCES tests/ui/ui_test_main.cpp tests/e2e/shop_day_test.cpp
  LIBS tavo_ui tavo_intake Qt6::Test)
if(TARGET tavo_e2e_tests)
  # The built asset bundle holds the fonts that the report and statement PDFs embed.
  add_dependencies(tavo_e2e_tests tavo_bundle)
  target_compile_definitions(tavo_e2e_tests PRIVATE TAVO_BUNDLE_DIR="${TAVO_BUNDLE_DIR}")
endif()
