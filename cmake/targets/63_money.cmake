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

tavo_bench(tavo_money_bench
  SOURCES bench/debts_bench.cpp
  LIBS tavo_ui_money)
