# Stock pages: the item list with quick add, the unit picker, item details,
# the item form, receiving, the stock count, serial search and phone count,
# and transfers (app/ui/stock/).

tavo_ui_area(stock
  SOURCES
    app/ui/stock/items_model.cpp
    app/ui/stock/stock_inputs.cpp
    app/ui/stock/item_form_state.cpp
    app/ui/stock/stock_texts.cpp
    app/ui/stock/stock_widgets.cpp
    app/ui/stock/unit_picker.cpp
    app/ui/stock/scan_screen.cpp
    app/ui/stock/items_screen.cpp
    app/ui/stock/item_detail_screen.cpp
    app/ui/stock/item_form_screen.cpp
    app/ui/stock/imei_screen.cpp
    app/ui/stock/count_screen.cpp
    app/ui/stock/receive_screen.cpp
    app/ui/stock/transfers_screen.cpp
    app/ui/stock/stock_pages.cpp
  TESTS
    tests/ui/stock/stock_inputs_test.cpp
    tests/ui/stock/item_form_state_test.cpp
    tests/ui/stock/unit_picker_test.cpp
    tests/ui/stock/items_screen_test.cpp
    tests/ui/stock/item_detail_screen_test.cpp
    tests/ui/stock/item_form_screen_test.cpp
    tests/ui/stock/imei_screen_test.cpp
    tests/ui/stock/count_screen_test.cpp
    tests/ui/stock/receive_screen_test.cpp
    tests/ui/stock/transfers_screen_test.cpp
    tests/ui/stock/transfer_arrival_test.cpp
    tests/ui/stock/keyboard_order_test.cpp)

tavo_bench(tavo_stock_pages_bench
  SOURCES bench/stock_pages_bench.cpp
  LIBS tavo_ui_stock tavo_ui Qt6::Test)
if(TARGET tavo_stock_pages_bench)
  target_compile_definitions(tavo_stock_pages_bench PRIVATE TAVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
