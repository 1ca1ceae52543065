# Reports: the figures of a period, report texts, stock counts and missing
# stock, item activity with restock advice and slow stock.

tavo_library(tavo_reports
  SOURCES
    app/domain/report.cpp
    app/domain/report_texts.cpp
    app/domain/restock.cpp
    app/data/report_repo.cpp
  LIBS tavo_items tavo_store tavo_domain Qt6::Core)

tavo_test(tavo_reports_tests
  SOURCES
    tests/domain/report_rules_test.cpp
    tests/domain/report_texts_test.cpp
    tests/data/report_fixture.cpp
    tests/data/report_figures_test.cpp
    tests/data/report_count_test.cpp
    tests/data/report_activity_test.cpp
    tests/data/report_e2e_test.cpp
    tests/data/sales_fixture.cpp
    tests/data/bounds_write_test.cpp
    tests/data/live_rows_test.cpp
    tests/data/held_sale_test.cpp
  LIBS tavo_reports tavo_items tavo_sales tavo_shop)

tavo_bench(tavo_reports_bench
  SOURCES bench/report_bench.cpp
  LIBS tavo_reports)
