# Installation and the Debian package (scripts/package).
#
# The three programs always get install rules. The rest of the package is made
# only with -DQM_PACKAGE=ON: the menu icon, drawn by the desktop program's own
# AppIcon() and written as PNG files, the desktop entry, and the manual pages
# help2man writes from each program's --help. Those run the freshly built
# programs, which the sanitizer builds should not do, so the ordinary builds
# leave them out.

if(CMAKE_CROSSCOMPILING OR QM_BUILD_FUZZ OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

include(GNUInstallDirs)

set(QM_PROGRAMS "")
foreach(program quillmark quillmark-cli quillmark-board)
  if(TARGET ${program})
    list(APPEND QM_PROGRAMS ${program})
  endif()
endforeach()
install(TARGETS ${QM_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

option(QM_PACKAGE "Make the Debian package's files (icon, desktop entry, manual pages) and its CPack set-up" OFF)
if(NOT QM_PACKAGE)
  return()
endif()

set(QM_LINUX_DIR ${CMAKE_SOURCE_DIR}/packaging/linux)
set(QM_PACKAGE_OUT ${CMAKE_BINARY_DIR}/packaging)
set(QM_PACKAGE_FILES "")

# The icon and the desktop entry: the menu shows the desktop program.
if(TARGET quillmark)
  add_executable(quillmark-icon ${QM_LINUX_DIR}/IconTool.cpp)
  target_link_libraries(quillmark-icon PRIVATE quillmark_gui)

  set(QM_ICON_SIZES 16 24 32 48 64 128 256)
  set(icons "")
  foreach(size ${QM_ICON_SIZES})
    list(APPEND icons ${QM_PACKAGE_OUT}/icons/${size}x${size}/apps/quillmark.png)
  endforeach()
  add_custom_command(
    OUTPUT ${icons}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:quillmark-icon> ${QM_PACKAGE_OUT}/icons ${QM_ICON_SIZES}
    DEPENDS quillmark-icon
    COMMENT "Drawing the menu icon"
    VERBATIM)
  list(APPEND QM_PACKAGE_FILES ${icons})
  foreach(size ${QM_ICON_SIZES})
    install(FILES ${QM_PACKAGE_OUT}/icons/${size}x${size}/apps/quillmark.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()

  install(FILES ${QM_LINUX_DIR}/quillmark.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()

# Manual pages. help2man takes each program's --help through a stand-in of
# the same name that runs it without a display and writes its "usage:" line
# as "Usage:", the form help2man makes the SYNOPSIS of. quillmark and
# quillmark-board have no --version, so the project's version is given.
# quillmark-cli's page also gets every subcommand's --help.
find_program(QM_HELP2MAN help2man REQUIRED)
find_program(QM_GZIP gzip REQUIRED)

function(qm_man_page program summary)
  set(page ${QM_PACKAGE_OUT}/man/${program}.1)
  set(stand_in ${QM_PACKAGE_OUT}/help/${program})
  file(GENERATE OUTPUT ${stand_in}
    CONTENT "#!/bin/sh\nQT_QPA_PLATFORM=offscreen \"$<TARGET_FILE:${program}>\" \"$@\" | sed '1s/^usage:/Usage:/'\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(args --no-info --section=1 --name=${summary} --include=${QM_LINUX_DIR}/${program}.h2m)
  set(depends ${program} ${stand_in} ${QM_LINUX_DIR}/${program}.h2m)
  if(program STREQUAL "quillmark-cli")
    set(commands ${QM_PACKAGE_OUT}/man/quillmark-cli-commands.h2m)
    add_custom_command(
      OUTPUT ${commands}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_PACKAGE_OUT}/man
      COMMAND sh ${QM_LINUX_DIR}/subcommand-help $<TARGET_FILE:quillmark-cli> ${commands}
      DEPENDS quillmark-cli ${QM_LINUX_DIR}/subcommand-help
      COMMENT "Collecting the subcommands' help for quillmark-cli.1"
      VERBATIM)
    list(PREPEND args --include=${commands})
    list(APPEND depends ${commands})
  else()
    list(APPEND args --version-string=${PROJECT_VERSION})
  endif()
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QM_PACKAGE_OUT}/man
    COMMAND ${QM_HELP2MAN} ${args} --output=${page} ${stand_in}
    COMMAND ${QM_GZIP} -9nf ${page}
    DEPENDS ${depends}
    COMMENT "Writing the manual page ${program}.1"
    VERBATIM)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(QM_PACKAGE_FILES ${QM_PACKAGE_FILES} ${page}.gz PARENT_SCOPE)
endfunction()

if(TARGET quillmark)
  qm_man_page(quillmark "service tool for K60/K10 boards: firmware download and register monitor")
endif()
qm_man_page(quillmark-cli "download firmware into K60/K10 boards, monitor and write their registers")
qm_man_page(quillmark-board "simulated K60/K10 board, to try Quillmark without hardware")

add_custom_target(quillmark-package-files ALL DEPENDS ${QM_PACKAGE_FILES})

# The package: /usr/bin, /usr/share; its dependencies are the shared libraries
# dpkg-shlibdeps finds in the programs (Qt 6, the C++ library) and the fonts
# the dialogs are laid out with (DejaVu Sans, Noto Sans CJK KR for Hangul).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillmark developers")
set(CPACK_PACKAGE_CONTACT "Quillmark developers <dev@quillmark.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for K60/K10 boards: firmware download and register monitor")
set(CPACK_PACKAGE_DESCRIPTION
  "Quillmark downloads firmware (Intel HEX or binary) into K60/K10-class boards through their
boot-loader or their running application, and monitors and writes their input registers, over a
serial port (Modbus RTU) or Ethernet (Modbus TCP).
It comes as a desktop program (quillmark), a command line for scripts and production lines
(quillmark-cli) and a simulated board (quillmark-board) to try both without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET quillmark)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-noto-cjk")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
