# Pure shop rules: money, units, serials, sale totals, receipts, typed sales,
# roles, calculator, join codes and telling a scanner from typing. No database,
# no UI.

tavo_library(tavo_domain
  SOURCES
    app/domain/money.cpp
    app/domain/units.cpp
    app/domain/bounds.cpp
    app/domain/sale_calc.cpp
    app/domain/serials.cpp
    app/domain/receipt.cpp
    app/domain/typed_sale.cpp
    app/domain/roles.cpp
    app/domain/calculator.cpp
    app/domain/join_codes.cpp
    app/domain/key_judge.cpp
  LIBS Qt6::Core gmpxx gmp)

tavo_test(tavo_domain_tests
  SOURCES
    tests/domain/money_test.cpp
    tests/domain/units_test.cpp
    tests/domain/bounds_test.cpp
    tests/domain/sale_calc_test.cpp
    tests/domain/serials_test.cpp
    tests/domain/receipt_test.cpp
    tests/domain/typed_sale_test.cpp
    tests/domain/roles_test.cpp
    tests/domain/calculator_test.cpp
    tests/domain/join_codes_test.cpp
    tests/domain/key_judge_test.cpp
    tests/domain/domain_fuzz_test.cpp
    tests/domain/one_formatter_source_test.cpp
  LIBS tavo_domain)

tavo_bench(tavo_domain_bench
  SOURCES bench/domain_bench.cpp
  LIBS tavo_domain)
