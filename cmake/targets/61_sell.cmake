# The counter: the sell page with its item list and cart, the payment sheet,
# the receipt, the calculator, the sales history with sale detail and returns.

tavo_ui_area(sell
  SOURCES
    app/ui/sell/calculator_screen.cpp
    app/ui/sell/pay_sheet.cpp
    app/ui/sell/receipt_screen.cpp
    app/ui/sell/sale_detail_screen.cpp
    app/ui/sell/sales_export.cpp
    app/ui/sell/sales_history_screen.cpp
    app/ui/sell/sell_cart.cpp
    app/ui/sell/sell_dialogs.cpp
    app/ui/sell/sell_items_model.cpp
    app/ui/sell/sell_pages.cpp
    app/ui/sell/sell_screen.cpp
  LIBS tavo_ui_reports tavo_ui_stock
  TESTS
    tests/ui/sell/sell_cart_test.cpp
    tests/ui/sell/sell_items_model_test.cpp
    tests/ui/sell/sell_screen_test.cpp
    tests/ui/sell/sell_scan_test.cpp
    tests/ui/sell/pay_sheet_test.cpp
    tests/ui/sell/calculator_screen_test.cpp
    tests/ui/sell/receipt_history_test.cpp)

tavo_bench(tavo_sell_bench SOURCES bench/sell_bench.cpp LIBS tavo_ui_sell tavo_ui Qt6::Widgets)
