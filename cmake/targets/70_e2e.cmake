# The end-to-end test: a shop's whole day lived through the real pages of the
# application, every figure checked against what the test typed.

tavo_test(tavo_e2e_tests
  SOURCES tests/ui/ui_test_main.cpp tests/e2e/shop_day_test.cpp
  LIBS tavo_ui tavo_intake Qt6::Test)
