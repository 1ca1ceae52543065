# Items and stock: the catalogue, prices, the stock ledger, receiving, adding
# items and serial units (ItemsRepo).

tavo_library(tavo_items
  SOURCES
    app/data/items_types.cpp
    app/data/items_repo.cpp
  LIBS tavo_store tavo_domain tavo_intake)

tavo_test(tavo_items_tests
  SOURCES
    tests/data/items_catalogue_test.cpp
    tests/data/items_stock_test.cpp
    tests/data/items_add_test.cpp
    tests/data/items_serial_test.cpp
    tests/data/items_price_test.cpp
  LIBS tavo_items)

tavo_bench(tavo_items_bench
  SOURCES bench/items_bench.cpp
  LIBS tavo_items)

