# The program shell: the native program `tavo` (runner/), the engine layer that
# loads the application library (engine/), the native plugins (plugins/), and
# the application's start-up, state, translations, theme and shared components
# (app/main.cpp, app/crash.*, app/ui/, app/l10n/, app/assets/).
#
# Build tree layout (the program finds its data beside itself):
#   bin/tavo                         the program
#   bin/libtavo_engine.so            the engine layer
#   bin/data/app.so                  the application library
#   bin/data/bundle/assets/...       the asset bundle (translations, fonts)

find_package(Qt6 REQUIRED COMPONENTS TextToSpeech Test)
find_package(QCoro6 REQUIRED COMPONENTS Core)

set(TAVO_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(TAVO_DATA_DIR ${TAVO_BIN_DIR}/data)
set(TAVO_BUNDLE_DIR ${TAVO_DATA_DIR}/bundle)

# Fonts shipped in the bundle, from the system's font packages.
set(TAVO_FONT_FILES
  /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf
  /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf
  /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf
  /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Black.ttf
  /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
  CACHE STRING "Font files copied into the asset bundle's assets/fonts")

# --- engine -----------------------------------------------------------------
add_library(tavo_engine SHARED
  engine/engine_project.cpp
  engine/asset_bundle.cpp
  engine/channels.cpp
  engine/own_files.cpp
  engine/engine.cpp)
target_include_directories(tavo_engine PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(tavo_engine PRIVATE TAVO_ENGINE_BUILDING)
target_compile_options(tavo_engine PRIVATE ${TAVO_WARNINGS})
target_link_libraries(tavo_engine PUBLIC Qt6::Widgets)
set_target_properties(tavo_engine PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${TAVO_BIN_DIR}
  RUNTIME_OUTPUT_DIRECTORY ${TAVO_BIN_DIR})

# --- plugins, one library each -------------------------------------------------
tavo_library(tavo_plugin_file_selector SOURCES plugins/file_selector_plugin.cpp LIBS tavo_engine Qt6::Widgets)
tavo_library(tavo_plugin_text_to_speech SOURCES plugins/text_to_speech_plugin.cpp LIBS tavo_engine Qt6::TextToSpeech)
tavo_library(tavo_plugin_url_opener SOURCES plugins/url_opener_plugin.cpp LIBS tavo_engine Qt6::Gui)
tavo_library(tavo_plugin_share SOURCES plugins/share_plugin.cpp LIBS tavo_engine Qt6::Widgets)

# --- runner -----------------------------------------------------------------
if(WIN32)
  set(TAVO_PLATFORM_SOURCE runner/platform_win.cpp)
  set(TAVO_PLATFORM_LIBS dwmapi shcore ole32 shell32)
else()
  set(TAVO_PLATFORM_SOURCE runner/platform_posix.cpp)
  set(TAVO_PLATFORM_LIBS)
endif()
tavo_library(tavo_runner
  SOURCES
    runner/utils.cpp
    ${TAVO_PLATFORM_SOURCE}
    runner/native_window.cpp
    runner/host_window.cpp
  LIBS tavo_engine tavo_plugin_file_selector tavo_plugin_text_to_speech tavo_plugin_url_opener
       tavo_plugin_share Qt6::Widgets ${TAVO_PLATFORM_LIBS})

set(TAVO_RUNNER_RESOURCES runner/resources/runner.qrc)
if(WIN32)
  list(APPEND TAVO_RUNNER_RESOURCES runner/resources/tavo.rc)
endif()
add_executable(tavo WIN32 runner/main.cpp ${TAVO_RUNNER_RESOURCES})
set_target_properties(tavo PROPERTIES AUTORCC ON RUNTIME_OUTPUT_DIRECTORY ${TAVO_BIN_DIR})
target_compile_options(tavo PRIVATE ${TAVO_WARNINGS})
target_link_libraries(tavo PRIVATE tavo_runner)
if(MSVC)
  target_link_options(tavo PRIVATE /MANIFEST:NO)  # the manifest comes from tavo.rc
endif()

# --- the application --------------------------------------------------------
# tavo_ui_base: what every page builds on (translations, state, the kit of
# shared widgets and page chrome, the crash reporter). The areas of pages
# (cmake/targets/6x_<area>.cmake, declared with tavo_ui_area) sit on it, and
# tavo_ui, the shell (start-up, setup, lock, home, and the destinations table
# filled from every area's pages), links every area.
tavo_library(tavo_ui_base
  SOURCES
    app/l10n/tr.cpp
    app/ui/state/provider.cpp
    app/ui/kit/theme.cpp
    app/ui/kit/focus_rules.cpp
    app/ui/kit/widgets.cpp
    app/ui/kit/waiting_note.cpp
    app/ui/kit/pin_pad.cpp
    app/ui/kit/navigator.cpp
    app/ui/kit/guarded.cpp
    app/ui/kit/links.cpp
    app/ui/kit/share.cpp
    app/ui/state/state.cpp
    app/ui/state/sync_status.cpp
    app/ui/kit/page.cpp
    app/ui/kit/page_bar.cpp
    app/ui/kit/bar_page.cpp
    app/ui/kit/bottom_sheet.cpp
    app/ui/kit/dialog_frame.cpp
    app/ui/kit/key_stream.cpp
    app/ui/kit/key_log.cpp
    app/ui/kit/watch_keys.cpp
    app/ui/kit/question.cpp
    app/ui/kit/rows.cpp
    app/ui/kit/tab_pane.cpp
    app/ui/kit/floating_button.cpp
    app/ui/kit/choice_chips.cpp
    app/ui/kit/card_list.cpp
    app/ui/kit/destinations.cpp
    app/ui/kit/sync_pill.cpp
    app/ui/kit/sync_conflicts_notice.cpp
    app/ui/kit/fix_lead.cpp
    app/ui/kit/serial_refusal.cpp
    app/crash.cpp
  LIBS tavo_engine tavo_shop tavo_items tavo_sales tavo_reports tavo_store tavo_domain QCoro6::Core Qt6::Widgets
       Qt6::Concurrent)

tavo_library(tavo_ui
  SOURCES
    app/ui/shell/setup_screen.cpp
    app/ui/shell/lock_screen.cpp
    app/ui/shell/home_table.cpp
    app/ui/shell/home_screen.cpp
    app/ui/shell/settings_screen.cpp
    app/ui/shell/help_screen.cpp
    app/ui/shell/shot_page.cpp
    app/ui/shell/tavo_app.cpp
    app/start_up.cpp
  LIBS tavo_ui_base)
# The screenshot build (scripts/screenshot.sh configures one in a build folder
# of its own): after a PIN login the home page opens the page named by
# TAVO_SHOT_PAGE. Off in every other build: the shipped program reads no
# variable that opens a page.
option(TAVO_SCREENSHOT_BUILD "Open the page named by TAVO_SHOT_PAGE after a PIN login (screenshots only)" OFF)
if(TAVO_SCREENSHOT_BUILD)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/app/ui/shell/shot_page.cpp
                              PROPERTIES COMPILE_DEFINITIONS TAVO_SCREENSHOT_BUILD)
endif()

# The application library that the engine loads: data/app.so.
add_library(app MODULE app/main.cpp)
target_compile_options(app PRIVATE ${TAVO_WARNINGS})
target_link_libraries(app PRIVATE tavo_ui)
set_target_properties(app PROPERTIES
  PREFIX "" OUTPUT_NAME app SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${TAVO_DATA_DIR}
  RUNTIME_OUTPUT_DIRECTORY ${TAVO_DATA_DIR})

# The asset bundle beside the application library.
add_custom_target(tavo_bundle ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${TAVO_BUNDLE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/app/assets ${TAVO_BUNDLE_DIR}/assets
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVO_BUNDLE_DIR}/assets/fonts
  COMMAND ${CMAKE_COMMAND} -E copy ${TAVO_FONT_FILES} ${TAVO_BUNDLE_DIR}/assets/fonts/
  COMMENT "Asset bundle")
add_dependencies(tavo app tavo_bundle)

# --- tests ------------------------------------------------------------------
if(TAVO_BUILD_TESTS)
  # A stand-in application library for the engine and host window tests.
  add_library(tavo_fake_app MODULE tests/engine/fake_app.cpp)
  target_link_libraries(tavo_fake_app PRIVATE tavo_engine Qt6::Widgets)
  set_target_properties(tavo_fake_app PROPERTIES
    PREFIX "" OUTPUT_NAME app SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test_data/fake_app/data)
endif()

# The kit's widgets and chrome, on the base alone.
tavo_test(tavo_ui_kit_tests
  SOURCES
    tests/ui/ui_test_main.cpp
    tests/ui/kit/bar_page_test.cpp
    tests/ui/kit/bottom_sheet_test.cpp
    tests/ui/kit/dialog_frame_test.cpp
    tests/ui/kit/loader_test.cpp
    tests/ui/kit/fields_test.cpp
    tests/ui/kit/guarded_test.cpp
    tests/ui/kit/guarded_widgets_test.cpp
    tests/ui/kit/theme_test.cpp
    tests/ui/kit/focus_rules_test.cpp
    tests/ui/kit/handlers_guarded_test.cpp
    tests/ui/kit/safe_answers_test.cpp
    tests/ui/kit/kit_includes_test.cpp
    tests/ui/floors_test.cpp
  LIBS tavo_ui_base Qt6::Test)

tavo_test(tavo_shell_tests
  SOURCES
    tests/shell_test_main.cpp
    tests/ui/home_table_for_tests.cpp
    tests/runner/utils_test.cpp
    tests/runner/host_window_test.cpp
    tests/engine/engine_test.cpp
    tests/engine/plugins_test.cpp
    tests/l10n/tr_test.cpp
    tests/ui/state/provider_test.cpp
    tests/ui/kit/pin_pad_test.cpp
    tests/ui/kit/widgets_test.cpp
    tests/ui/state/state_test.cpp
    tests/ui/state/sync_status_test.cpp
    tests/ui/kit/links_test.cpp
    tests/ui/kit/share_test.cpp
    tests/ui/shell/tavo_app_test.cpp
    tests/ui/shell/setup_screen_test.cpp
    tests/ui/shell/lock_screen_test.cpp
    tests/ui/shell/keyboard_focus_test.cpp
    tests/crash_test.cpp
    tests/l10n/translation_files_test.cpp
  LIBS tavo_ui tavo_runner Qt6::Test)
if(TARGET tavo_shell_tests)
  add_dependencies(tavo_shell_tests tavo tavo_fake_app)
  target_compile_definitions(tavo_shell_tests PRIVATE
    TAVO_EXE="$<TARGET_FILE:tavo>"
    TAVO_ENGINE_LIB="$<TARGET_FILE:tavo_engine>"
    TAVO_FAKE_APP_BASE="${CMAKE_BINARY_DIR}/test_data/fake_app")
endif()

# The Windows side is built here too, so that every run proves it compiles: the
# platform file to an object with the MinGW-w64 compiler, the resource script
# with its windres. A missing cross compiler fails these tests (scripts/setup.sh
# installs it); they are never skipped.
if(TAVO_BUILD_TESTS AND NOT WIN32)
  set(TAVO_WIN_CHECK_DIR ${CMAKE_BINARY_DIR}/windows_check)
  file(MAKE_DIRECTORY ${TAVO_WIN_CHECK_DIR})
  add_test(NAME tavo_windows_platform_compiles
    COMMAND x86_64-w64-mingw32-g++ -std=c++20 -Wall -Wextra -Werror -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00
            -DUNICODE -D_UNICODE -I${CMAKE_SOURCE_DIR} -c ${CMAKE_SOURCE_DIR}/runner/platform_win.cpp
            -o ${TAVO_WIN_CHECK_DIR}/platform_win.obj)
  add_test(NAME tavo_windows_resources_compile
    COMMAND x86_64-w64-mingw32-windres --input-format=rc --output-format=coff
            ${CMAKE_SOURCE_DIR}/runner/resources/tavo.rc ${TAVO_WIN_CHECK_DIR}/tavo_rc.obj
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/runner/resources)
endif()

# The home screen, its backup notice, settings and help.
tavo_test(tavo_ui_shell_tests
  SOURCES
    tests/ui/ui_test_main.cpp
    tests/ui/home_table_for_tests.cpp
    tests/ui/shell/home_screen_test.cpp
    tests/ui/shell/settings_screen_test.cpp
    tests/ui/shell/help_screen_test.cpp
    tests/ui/shell/store_failure_test.cpp
  LIBS tavo_ui Qt6::Test)

# Every page of the home destinations table, walked offscreen: numbers no field
# can hold, no key names in Yoruba, and work never left without asking; every
# question, dialog and sheet of the seeded shop's pages on its safe answer.
tavo_test(tavo_ui_all_pages_tests
  SOURCES
    tests/ui/ui_test_main.cpp
    tests/ui/home_table_for_tests.cpp
    tests/ui/seed_shop.cpp
    tests/ui/shell/all_pages_test.cpp
    tests/ui/shell/leave_walk_test.cpp
    tests/ui/shell/question_walk_test.cpp
    tests/ui/shell/role_table_test.cpp
  LIBS tavo_ui Qt6::Test)

# Every page of the home destinations table in Yoruba, on the seeded shop, and
# what its buttons open: no English word that Yoruba has a word for.
tavo_test(tavo_ui_words_tests
  SOURCES
    tests/ui/ui_test_main.cpp
    tests/ui/home_table_for_tests.cpp
    tests/ui/seed_shop.cpp
    tests/ui/shell/words_walk_test.cpp
  LIBS tavo_ui Qt6::Test)

# A shop made the way setup and the staff page make it, for scripts/screenshot.sh.
add_executable(tavo_seed_shop EXCLUDE_FROM_ALL tests/ui/seed_shop_main.cpp tests/ui/seed_shop.cpp)
target_compile_options(tavo_seed_shop PRIVATE ${TAVO_WARNINGS})
target_include_directories(tavo_seed_shop PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tavo_seed_shop PRIVATE tavo_shop tavo_items tavo_sales tavo_reports)

# The program closed by its window 20 times after a PIN unlock, under Xvfb:
# every run ends with exit code 0.
if(TARGET tavo_shell_tests)
  add_dependencies(tavo_shell_tests tavo_seed_shop)
  add_test(NAME ShellProgram.ClosingTheWindowTwentyTimesEndsWithExitCodeZero
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/runner/close_twenty_times.sh $<TARGET_FILE:tavo> $<TARGET_FILE:tavo_seed_shop>)
  set_tests_properties(ShellProgram.ClosingTheWindowTwentyTimesEndsWithExitCodeZero PROPERTIES TIMEOUT 1800)
  # A scanner at 5 ms a key through real windows, under Xvfb with xdotool:
  # bursts that open the size, serial and unit choices, a scan on the receipt
  # page and a cash amount typed fast; every code is in the stored sale. Scans
  # on home change nothing stored; a delivery's burst is stored whole. Scans
  # into the pay sheet's Escape, a tap-opened choice, "Leave this delivery?"
  # and the phone count's "Finish?" answer nothing and lose no code. A scan
  # into "Add expense", "My shift", "Record payment" and the pay sheet's cash
  # stores nothing; a quantity typed at 35-40 ms on receive is stored as typed;
  # send stock's search takes a burst whole. One step aside: a scan with a
  # sale line's quantity button focused and into its dialog, a scan right
  # after a click between receive's fields, keypad cash typed at 35 ms on
  # the pay sheet, a cost typed with its keys clumped and Save clicked at once,
  # a scan into "Leave this delivery?" over a phone line, and into a
  # trade-in's value after its IMEI was scanned; a phone's name ending in
  # digits, Alt+Left at once, and a scan into "Leave this item?". How a code
  # arrives: ended by Tab (expense amount, Sell, receive), its first key 60 ms
  # ahead (expense amount, business name, receive), and a path typed at 60 ms
  # into the import's file dialog. A scanner ending with CR+LF on Sell's
  # size, serial and unit choices, a sale's return dialog, "My shift" and
  # "Add expense": its second Return answers and stores nothing. A code whose
  # first 3 to 8 gaps were stretched, on Sell and into an expense amount; a
  # customer's name typed on the pay sheet; a scan on the PIN pad.
  # (TAVO_SCAN_RUNS=20 for a longer proof; the fields then run 10 times each.)
  add_test(NAME ShellProgram.AScannerAtFullSpeedLosesNoCodeWhileChoicesOpen
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/runner/scanner_at_the_counter.py $<TARGET_FILE:tavo> $<TARGET_FILE:tavo_seed_shop>)
  # It runs alone: keys typed through a real window are judged by their
  # times, and a suite of other programs beside it makes the way to each
  # page a matter of luck rather than of the program.
  set_tests_properties(ShellProgram.AScannerAtFullSpeedLosesNoCodeWhileChoicesOpen PROPERTIES
    TIMEOUT 1500 RUN_SERIAL TRUE ENVIRONMENT "TAVO_SCAN_RUNS=4")
  # The window on small screens, under Xvfb: fitted to an 800 x 600 and a
  # 1280 x 720 screen, 1280 x 720 on a larger one.
  add_test(NAME ShellProgram.TheWindowFitsSmallScreensAndKeepsItsSizeOnLargerOnes
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/runner/window_on_small_screens.sh $<TARGET_FILE:tavo> $<TARGET_FILE:tavo_seed_shop>)
  set_tests_properties(ShellProgram.TheWindowFitsSmallScreensAndKeepsItsSizeOnLargerOnes PROPERTIES TIMEOUT 600)
endif()
