# Reports area: the report page with its periods and tabs, and the documents
# that leave the app (report, sales list and statement as PDF and CSV).

tavo_ui_area(reports
  SOURCES
    app/ui/reports/pdf_layout.cpp
    app/ui/reports/documents.cpp
    app/ui/reports/report_data.cpp
    app/ui/reports/report_screen.cpp
    app/ui/reports/reports_pages.cpp
  LIBS tavo_reports tavo_sales tavo_intake tavo_items tavo_shop QCoro6::Core Qt6::Concurrent
  TESTS
    tests/ui/reports/documents_test.cpp
    tests/ui/reports/report_screen_test.cpp
    tests/ui/reports/speech_engine_test.cpp
    tests/data/report_fixture.cpp
  TEST_LIBS Qt6::TextToSpeech)

if(TARGET tavo_ui_reports_tests)
  target_compile_definitions(tavo_ui_reports_tests PRIVATE
    TAVO_L10N_DIR="${CMAKE_SOURCE_DIR}/app/assets"
    TAVO_TEST_OUT="${CMAKE_BINARY_DIR}/test_out/reports")
endif()

tavo_bench(tavo_report_page_bench
  SOURCES bench/report_page_bench.cpp
  LIBS tavo_ui_reports tavo_ui)
if(TARGET tavo_report_page_bench)
  target_compile_definitions(tavo_report_page_bench PRIVATE TAVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
