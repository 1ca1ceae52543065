# The counter: the sell page with its item list and cart, the payment sheet,
# the receipt, the calculator, the sales history with returns.

tavo_library(tavo_ui_sell
  SOURCES
    app/ui/sell/calculator_screen.cpp
    app/ui/sell/pay_sheet.cpp
    app/ui/sell/receipt_screen.cpp
    app/ui/sell/sell_cart.cpp
    app/ui/sell/sell_dialogs.cpp
    app/ui/sell/sell_items_model.cpp
    app/ui/sell/sell_screen.cpp
  LIBS tavo_ui)

tavo_test(tavo_ui_sell_tests
  SOURCES
    tests/shell_test_main.cpp
    tests/ui/sell/sell_cart_test.cpp
    tests/ui/sell/sell_items_model_test.cpp
    tests/ui/sell/sell_screen_test.cpp
  LIBS tavo_ui_sell Qt6::Test)
