# The cloud backend `tavo-cloud` (cloud/) with its tests. Its tables come from
# app/data/tables.def through tools/gen_cloud_tables.py. The tests need the
# PostgreSQL that scripts/services.sh starts; without it they fail.

find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(PQXX REQUIRED IMPORTED_TARGET libpqxx)
find_package(nlohmann_json REQUIRED)
find_package(OpenSSL REQUIRED)

set(TAVO_CLOUD_GEN_DIR ${CMAKE_BINARY_DIR}/generated/cloud)
add_custom_command(
  OUTPUT ${TAVO_CLOUD_GEN_DIR}/cloud_tables.g.h
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/gen_cloud_tables.py
          ${CMAKE_SOURCE_DIR}/app/data/tables.def ${TAVO_CLOUD_GEN_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gen_cloud_tables.py ${CMAKE_SOURCE_DIR}/tools/gen_tables.py
          ${CMAKE_SOURCE_DIR}/app/data/tables.def
  COMMENT "Generating the cloud server's table list"
  VERBATIM)

pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
add_library(tavo_cloud_server STATIC cloud/server.cpp cloud/server_sign_in.cpp cloud/server_account.cpp
  cloud/server_sync.cpp cloud/server_storage.cpp cloud/connection_gate.cpp cloud/snap_reader.cpp ${TAVO_CLOUD_GEN_DIR}/cloud_tables.g.h)
target_include_directories(tavo_cloud_server PUBLIC ${CMAKE_SOURCE_DIR} ${TAVO_CLOUD_GEN_DIR})
target_compile_options(tavo_cloud_server PRIVATE ${TAVO_WARNINGS})
target_link_libraries(tavo_cloud_server PUBLIC PkgConfig::HTTPLIB PkgConfig::PQXX nlohmann_json::nlohmann_json
                      OpenSSL::SSL OpenSSL::Crypto Threads::Threads PkgConfig::TESSERACT)
set_target_properties(tavo_cloud_server PROPERTIES AUTOMOC OFF)

add_executable(tavo-cloud cloud/main.cpp)
target_compile_options(tavo-cloud PRIVATE ${TAVO_WARNINGS})
target_link_libraries(tavo-cloud PRIVATE tavo_cloud_server)
set_target_properties(tavo-cloud PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin AUTOMOC OFF)

tavo_test(tavo_cloud_server_tests
  SOURCES tests/cloud/server_test.cpp tests/cloud/server_limits_test.cpp
  LIBS tavo_cloud_server tavo_store)
if(TARGET tavo_cloud_server_tests)
  set_target_properties(tavo_cloud_server_tests PROPERTIES AUTOMOC OFF)
  add_dependencies(tavo_cloud_server_tests tavo-cloud)  # its page readers
  target_compile_definitions(tavo_cloud_server_tests PRIVATE QT_NO_KEYWORDS
    TAVO_CLOUD_EXE="$<TARGET_FILE:tavo-cloud>")
endif()

# Build settings of the app: where its backend is (see app/config.h).
# Empty by default: such a build talks to no backend until TAVO_BACKEND_URL is set.
set(TAVO_BACKEND_URL "" CACHE STRING "Backend base URL built into the app (empty: none)")
set(TAVO_BACKEND_KEY "" CACHE STRING "Backend publishable key built into the app")
add_compile_definitions(TAVO_BACKEND_URL="${TAVO_BACKEND_URL}" TAVO_BACKEND_KEY="${TAVO_BACKEND_KEY}")
# The web page that join links (and their QR codes) open; empty: no join links.
set(TAVO_JOIN_PAGE_BASE "" CACHE STRING "Join page address built into the app (ends in /tavo/join/)")
if(TAVO_JOIN_PAGE_BASE)
  add_compile_definitions(TAVO_JOIN_PAGE_BASE="${TAVO_JOIN_PAGE_BASE}")
endif()

# The app's side: AccountRepo and the sync engine.
find_package(Qt6 REQUIRED COMPONENTS Network)
tavo_library(tavo_cloud_client
  SOURCES app/data/account_repo.cpp app/data/sync.cpp app/data/sync_conflicts.cpp app/data/update_check.cpp
  LIBS tavo_store tavo_items tavo_domain QCoro6::Core Qt6::Network)
target_compile_definitions(tavo_cloud_client PRIVATE QT_NO_KEYWORDS)

tavo_test(tavo_cloud_client_tests
  SOURCES tests/cloud/cloud_test_main.cpp tests/data/account_repo_test.cpp tests/data/sync_test.cpp
          tests/data/update_crash_test.cpp tests/data/sync_fault_test.cpp
  LIBS tavo_cloud_client tavo_cloud_server tavo_ui)
if(TARGET tavo_cloud_client_tests)
  # The fault tests also kill a real tavo-cloud process.
  add_dependencies(tavo_cloud_client_tests tavo-cloud)
  target_compile_definitions(tavo_cloud_client_tests PRIVATE QT_NO_KEYWORDS
    TAVO_CLOUD_EXE="$<TARGET_FILE:tavo-cloud>")
endif()

# The crash upload, the sync status and the update check use the cloud client.
target_link_libraries(tavo_ui_base PUBLIC tavo_cloud_client)

tavo_bench(tavo_sync_bench
  SOURCES bench/sync_bench.cpp
  LIBS tavo_cloud_client tavo_cloud_server)
if(TARGET tavo_sync_bench)
  target_include_directories(tavo_sync_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)  # the test device
endif()

# The sales benchmarks read the store for conflicts as a pull leaves it.
if(TARGET tavo_sales_bench)
  target_link_libraries(tavo_sales_bench PRIVATE tavo_cloud_client)
endif()
