# Stock intake: CSV reading and writing, the import mapping and row checks, and
# the PDF text and table reader.

tavo_library(tavo_intake
  SOURCES
    app/domain/intake/csv.cpp
    app/domain/intake/csv_import.cpp
    app/domain/intake/import_table.cpp
    app/domain/intake/pdf_values.cpp
    app/domain/intake/pdf_doc.cpp
    app/domain/intake/pdf_font.cpp
    app/domain/intake/pdf_text.cpp
    app/domain/intake/pdf_table_text.cpp
    app/domain/intake/pdf_grid.cpp
    app/domain/intake/pdf_table.cpp
  LIBS tavo_domain ZLIB::ZLIB Qt6::Core)

tavo_test(tavo_intake_tests
  SOURCES
    tests/domain/intake/csv_test.cpp
    tests/domain/intake/import_test.cpp
    tests/domain/intake/import_table_test.cpp
    tests/domain/intake/csv_title_test.cpp
    tests/domain/intake/pdf_values_test.cpp
    tests/domain/intake/pdf_doc_test.cpp
    tests/domain/intake/pdf_font_test.cpp
    tests/domain/intake/pdf_text_test.cpp
    tests/domain/intake/pdf_table_test.cpp
    tests/domain/intake/pdf_files_test.cpp
    tests/domain/intake/pdf_office_corpus_test.cpp
    tests/domain/intake/pdf_hostile_test.cpp
    tests/domain/intake/pdf_item_list_writer.cpp
  LIBS tavo_intake Qt6::Gui)

# Regenerates tests/data/pdf/qt-items.pdf (not part of the normal build).
if(TAVO_BUILD_TESTS)
  add_executable(intake_make_qt_pdf EXCLUDE_FROM_ALL
    tests/data/pdf/make_qt_pdf.cpp tests/domain/intake/pdf_item_list_writer.cpp)
  target_include_directories(intake_make_qt_pdf PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(intake_make_qt_pdf PRIVATE tavo_intake Qt6::Gui)
endif()

tavo_bench(intake_bench
  SOURCES
    bench/intake_bench.cpp
    tests/domain/intake/pdf_item_list_writer.cpp
  LIBS tavo_intake Qt6::Gui)
if(TARGET intake_bench)
  target_include_directories(intake_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(intake_bench PRIVATE TAVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
