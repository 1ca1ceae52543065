# Stock pages: the item list with quick add, the unit picker, item details,
# the item form, receiving, the stock count, serial search and phone count,
# and transfers (app/ui/stock/).

tavo_library(tavo_ui_stock
  SOURCES
    app/ui/stock/items_model.cpp
    app/ui/stock/stock_inputs.cpp
    app/ui/stock/item_form_state.cpp
  LIBS tavo_ui)

tavo_test(tavo_ui_stock_tests
  SOURCES
    tests/shell_test_main.cpp
    tests/ui/stock/stock_inputs_test.cpp
    tests/ui/stock/item_form_state_test.cpp
  LIBS tavo_ui_stock Qt6::Test)
