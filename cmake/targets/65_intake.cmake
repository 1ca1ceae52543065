# The intake pages: the item-list import.

tavo_ui_area(intake
  SOURCES
    app/ui/intake/import_screen.cpp
  LIBS tavo_intake
  TESTS
    tests/ui/intake/import_screen_test.cpp)
