# Selling in the store: recording sales, returns, expenses, the sales lists
# and the sales export.

tavo_library(tavo_sales
  SOURCES
    app/data/sales_repo.cpp
    app/data/sales_record.cpp
    app/data/sales_return.cpp
  LIBS tavo_items tavo_store tavo_domain Qt6::Core)

tavo_test(tavo_sales_tests
  SOURCES
    tests/data/sales_fixture.cpp
    tests/data/sales_record_test.cpp
    tests/data/sales_return_test.cpp
    tests/data/sales_lists_test.cpp
    tests/data/sales_kill_test.cpp
    tests/data/serial_identity_test.cpp
  LIBS tavo_sales)

tavo_bench(tavo_sales_bench
  SOURCES bench/sales_bench.cpp
  LIBS tavo_sales)
