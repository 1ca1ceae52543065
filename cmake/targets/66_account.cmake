# The account pages: backing the shop up (sign-in, claim, first sync), adding
# a device with a join code and its QR code, and restoring or joining a shop
# on a new device. The tests run against a tavo-cloud on the PostgreSQL that
# scripts/services.sh starts; without it they fail.

find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)

tavo_ui_area(account
  SOURCES
    app/ui/account/account_widgets.cpp
    app/ui/account/sign_in_form.cpp
    app/ui/account/account_screen.cpp
    app/ui/account/restore_or_join_screen.cpp
    app/ui/account/account_pages.cpp
  LIBS PkgConfig::QRENCODE
  TESTS
    tests/ui/account/test_cloud.cpp
    tests/ui/account/sign_in_form_test.cpp
    tests/ui/account/account_screen_test.cpp
    tests/ui/account/restore_or_join_test.cpp
  TEST_LIBS tavo_cloud_server)
if(TARGET tavo_ui_account_tests)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/ui/account/test_cloud.cpp
                              PROPERTIES COMPILE_DEFINITIONS QT_NO_KEYWORDS)
endif()

tavo_bench(tavo_account_bench
  SOURCES bench/account_bench.cpp
  LIBS tavo_ui_account tavo_ui tavo_cloud_server Qt6::Test)
if(TARGET tavo_account_bench)
  target_compile_definitions(tavo_account_bench PRIVATE TAVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_include_directories(tavo_account_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)  # the test device
endif()
