# The local store: table definitions and their generated classes, the query
# layer, TavoDb (worker, schema, settings), the sync outbox triggers and Ctx.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TAVO_STORE_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${TAVO_STORE_GEN_DIR}/data/tables.g.h ${TAVO_STORE_GEN_DIR}/data/tables.g.cpp
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/gen_tables.py
          ${CMAKE_SOURCE_DIR}/app/data/tables.def ${TAVO_STORE_GEN_DIR}/data
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_tables.py ${CMAKE_SOURCE_DIR}/app/data/tables.def
  COMMENT "Generating the store's table classes"
  VERBATIM)

tavo_library(tavo_store
  SOURCES
    app/data/sql.cpp
    app/data/db.cpp
    app/data/tavo_db.cpp
    app/data/sync_triggers.cpp
    app/data/ctx.cpp
    app/data/store_fault.cpp
    app/data/unit_history.cpp
    ${TAVO_STORE_GEN_DIR}/data/tables.g.cpp
  LIBS tavo_domain Qt6::Core SQLite::SQLite3 Threads::Threads)
target_include_directories(tavo_store PUBLIC ${TAVO_STORE_GEN_DIR})
target_compile_definitions(tavo_store PRIVATE QT_NO_KEYWORDS)

tavo_test(tavo_store_tests
  SOURCES
    tests/data/schema_test.cpp
    tests/data/tavo_db_test.cpp
    tests/data/ctx_test.cpp
    tests/data/query_test.cpp
    tests/data/sync_triggers_test.cpp
    tests/data/upgrade_test.cpp
    tests/data/live_sums_test.cpp
  LIBS tavo_store)
if(TARGET tavo_store_tests)
  target_compile_definitions(tavo_store_tests PRIVATE QT_NO_KEYWORDS)
endif()

tavo_bench(tavo_store_bench
  SOURCES bench/store_bench.cpp
  LIBS tavo_store)
