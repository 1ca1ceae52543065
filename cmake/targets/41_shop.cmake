# The shop and its people: business options, locations and staff with PINs,
# first-run setup, customers, suppliers and debts with statements, cash-drawer
# shifts and the activity list, and stock transfers between locations.

tavo_library(tavo_shop
  SOURCES
    app/domain/debts.cpp
    app/domain/transfer.cpp
    app/data/setup_repo.cpp
    app/data/grow_repo.cpp
  LIBS tavo_items tavo_store tavo_domain Qt6::Core)

tavo_test(tavo_shop_tests
  SOURCES
    tests/data/shop_test_main.cpp
    tests/domain/shop_rules_test.cpp
    tests/data/shop_setup_test.cpp
    tests/data/shop_debts_test.cpp
    tests/data/shop_staff_test.cpp
    tests/data/shop_transfer_test.cpp
  LIBS tavo_shop tavo_sales)
