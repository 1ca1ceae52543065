# Pure shop rules: money, units, serials, sale totals, receipts, typed sales,
# roles, calculator and join codes. No database, no UI.

tavo_library(tavo_domain
  SOURCES
    app/domain/money.cpp
    app/domain/units.cpp
    app/domain/sale_calc.cpp
  LIBS Qt6::Core)

tavo_test(tavo_domain_tests
  SOURCES
    tests/domain/money_test.cpp
    tests/domain/units_test.cpp
    tests/domain/sale_calc_test.cpp
  LIBS tavo_domain)
