# The intake pages: the item-list import, the photo editor and the snap pages,
# with the queue and reading of photographed pages (SnapRepo).

tavo_library(tavo_snap
  SOURCES app/data/snap_repo.cpp
  LIBS tavo_cloud_client tavo_items Qt6::Concurrent)
target_compile_definitions(tavo_snap PRIVATE QT_NO_KEYWORDS)

tavo_ui_area(intake
  SOURCES
    app/ui/intake/import_screen.cpp
    app/ui/intake/photo_edit.cpp
    app/ui/intake/photo_edit_screen.cpp
    app/ui/intake/snap_screen.cpp
    app/ui/intake/intake_pages.cpp
  LIBS tavo_intake tavo_snap
  TESTS
    tests/ui/intake/import_screen_test.cpp
    tests/ui/intake/photo_edit_test.cpp
    tests/ui/intake/snap_screen_test.cpp
  TEST_LIBS PkgConfig::HTTPLIB)

# SnapRepo against a scripted server and tavo-cloud, and tavo-cloud's reader
# on pages the tests print (a QApplication draws them).
tavo_test(tavo_snap_tests
  SOURCES tests/cloud/snap_test_main.cpp tests/data/snap_repo_test.cpp tests/cloud/snap_reader_test.cpp
          tests/cloud/snap_route_test.cpp
  LIBS tavo_snap tavo_cloud_server Qt6::Widgets)
if(TARGET tavo_snap_tests)
  # tavo-cloud reads the route's pages in processes of its own.
  add_dependencies(tavo_snap_tests tavo-cloud)
  target_compile_definitions(tavo_snap_tests PRIVATE QT_NO_KEYWORDS TAVO_CLOUD_EXE="$<TARGET_FILE:tavo-cloud>")
endif()

# A 10,000-row item list: importRows alone and through the import page.
tavo_bench(tavo_import_bench
  SOURCES bench/import_bench.cpp
  LIBS tavo_ui_intake tavo_ui Qt6::Test)
if(TARGET tavo_import_bench)
  target_compile_definitions(tavo_import_bench PRIVATE TAVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()

# tavo-cloud's page reader on five printed pages.
tavo_bench(tavo_snap_reader_bench
  SOURCES bench/snap_reader_bench.cpp
  LIBS tavo_cloud_server Qt6::Widgets)
if(TARGET tavo_snap_reader_bench)
  target_include_directories(tavo_snap_reader_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
