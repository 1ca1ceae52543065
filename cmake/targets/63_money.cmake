# Money and people: debts with reminders and statements, expenses, the cash
# drawer shift, staff with their activity log and one user's report.

tavo_ui_area(money
  SOURCES
    app/ui/money/form_dialog.cpp
    app/ui/money/debts_screen.cpp
    app/ui/money/expenses_screen.cpp
    app/ui/money/shift_screen.cpp
    app/ui/money/staff_screen.cpp
    app/ui/money/money_pages.cpp
  LIBS tavo_ui_reports
  TESTS
    tests/ui/money/debts_screen_test.cpp
    tests/ui/money/expenses_screen_test.cpp
    tests/ui/money/shift_screen_test.cpp
    tests/ui/money/staff_screen_test.cpp)

if(TARGET tavo_ui_money_tests)
  list(GET TAVO_FONT_FILES 0 _tavo_money_font)
  get_filename_component(_tavo_money_font_dir ${_tavo_money_font} DIRECTORY)
  target_compile_definitions(tavo_ui_money_tests PRIVATE TAVO_FONT_DIR="${_tavo_money_font_dir}")
endif()

tavo_bench(tavo_money_bench
  SOURCES bench/debts_bench.cpp
  LIBS tavo_ui_money)
