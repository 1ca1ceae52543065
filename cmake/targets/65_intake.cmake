# The intake pages: the item-list import and the photo editor.

tavo_ui_area(intake
  SOURCES
    app/ui/intake/import_screen.cpp
    app/ui/intake/photo_edit.cpp
    app/ui/intake/photo_edit_screen.cpp
  LIBS tavo_intake
  TESTS
    tests/ui/intake/import_screen_test.cpp
    tests/ui/intake/photo_edit_test.cpp)
