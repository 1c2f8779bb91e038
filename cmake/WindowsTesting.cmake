# The core's tests built as Windows programs and run under Wine (the
# toolchain's emulator): GoogleTest from Debian's sources, the tests that need
# no POSIX test plumbing, the platform tests of tests/win32, and the command
# line end to end against the Linux simulated board, and the desktop
# program's windows on an X server of the run's own.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL) # defines GTest::gtest and GTest::gtest_main
include(GoogleTest)

add_library(quillmark_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/ReferenceCrc.cpp)
target_include_directories(quillmark_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)

# A test program run through Wine: discovery too goes through the emulator,
# whose first start in a new prefix takes a while.
function(qm_windows_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE quillmark_core quillmark_test_support GTest::gtest_main ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  if(ARG_DEFINES)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  endif()
  gtest_discover_tests(${name} TEST_PREFIX "win." DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED wineserver)
endfunction()

qm_windows_test(firmware_image_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/firmware/HexImageParserTest.cpp ${CMAKE_SOURCE_DIR}/tests/firmware/FirmwareImageTest.cpp
  DEFINES QM_FIRMWARE_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/firmware/data")
qm_windows_test(link_codec_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/link/test_codecs.cpp ${CMAKE_SOURCE_DIR}/tests/link/test_receiver.cpp)
target_include_directories(link_codec_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/link)
qm_windows_test(monitor_unit_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/monitor/RegisterExchangeUnitTest.cpp ${CMAKE_SOURCE_DIR}/tests/monitor/RecordingParameterPage.cpp)
target_include_directories(monitor_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/monitor)
qm_windows_test(win32_platform_tests
  SOURCES ${CMAKE_SOURCE_DIR}/tests/win32/test_win32_platform.cpp)

# The serial port on an echoing line; run by test_windows_cli.py, which
# makes the line (a pseudo-terminal mapped to a COM port), not on its own.
add_executable(win32_serial_line_tests ${CMAKE_SOURCE_DIR}/tests/win32/test_win32_serial_line.cpp)
target_link_libraries(win32_serial_line_tests PRIVATE quillmark_core GTest::gtest_main)

# An X server of the run's own (Xvfb), for the desktop program's windows:
# started before the Wine server, whose desktop process keeps the display it
# first saw, and ended after it.
add_test(NAME display_start COMMAND ${CMAKE_SOURCE_DIR}/win/tests/display-ctl start ${CMAKE_BINARY_DIR}/wineprefix)
add_test(NAME display_stop COMMAND ${CMAKE_SOURCE_DIR}/win/tests/display-ctl stop ${CMAKE_BINARY_DIR}/wineprefix)
set_tests_properties(display_start PROPERTIES FIXTURES_SETUP display TIMEOUT 60)
set_tests_properties(display_stop PROPERTIES FIXTURES_CLEANUP display TIMEOUT 60)

# One Wine server for the whole run, so that no test pays its cold start.
add_test(NAME wineserver_start COMMAND ${CMAKE_SOURCE_DIR}/tests/win32/wineserver-ctl start ${CMAKE_BINARY_DIR}/wineprefix)
add_test(NAME wineserver_stop COMMAND ${CMAKE_SOURCE_DIR}/tests/win32/wineserver-ctl stop ${CMAKE_BINARY_DIR}/wineprefix)
set_tests_properties(wineserver_start PROPERTIES FIXTURES_SETUP wineserver FIXTURES_REQUIRED display TIMEOUT 300)
set_tests_properties(wineserver_stop PROPERTIES FIXTURES_CLEANUP wineserver FIXTURES_REQUIRED display TIMEOUT 120)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The desktop program's tests (win/tests).
add_subdirectory(${CMAKE_SOURCE_DIR}/win/tests ${CMAKE_BINARY_DIR}/win/tests)

# quillmark-cli.exe end to end against the Linux simulated board (built by the
# default preset; QM_LINUX_BOARD names it), over TCP and over COM ports that
# are the board's pseudo-terminals.
set(QM_LINUX_BOARD "" CACHE FILEPATH "The Linux quillmark-board the Windows command line is tested against")
foreach(case WindowsTcp WindowsSerial WindowsSerialMonitor WindowsGang WindowsSerialLine)
  add_test(NAME win.cli.${case}
    COMMAND ${Python3_EXECUTABLE} -m unittest -v test_windows_cli.${case}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/win32)
  set_tests_properties(win.cli.${case} PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wineserver
    ENVIRONMENT "QM_CLI_EXE=$<TARGET_FILE:quillmark-cli>;QM_SERIAL_LINE_TESTS=$<TARGET_FILE:win32_serial_line_tests>;QM_BOARD=${QM_LINUX_BOARD};QM_WINE_RUN=${CMAKE_SOURCE_DIR}/cmake/wine-run;QM_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;PYTHONDONTWRITEBYTECODE=1")
endforeach()

# The page logic's decisions over the recording view, as on Linux.
file(GLOB QM_PAGE_LOGIC_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/pages/*Test.cpp)
qm_windows_test(page_logic_tests SOURCES ${QM_PAGE_LOGIC_TESTS})
target_include_directories(page_logic_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/pages)
