# Installs the desktop component of a build into a fresh folder and checks what a desktop menu
# reads there: the entry passes desktop-file-validate, and the icon it names exists in the hicolor
# theme as PNG files at the usual sizes.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
# A folder of this run's own below PREFIX: two test runs of one build folder may install at once.
string(RANDOM LENGTH 12 run)
set(PREFIX ${PREFIX}/${run})
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component desktop --prefix ${PREFIX}
                RESULT_VARIABLE installed)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install of the desktop component failed")
endif()

set(entry ${PREFIX}/share/applications/velmora-rezerud.desktop)
if(NOT EXISTS ${entry})
  message(FATAL_ERROR "no desktop entry at ${entry}")
endif()
execute_process(COMMAND desktop-file-validate ${entry} RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT valid EQUAL 0 OR NOT said STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate ${entry} (status ${valid}):\n${said}")
endif()

file(STRINGS ${entry} icon_line REGEX "^Icon=")
string(REGEX REPLACE "^Icon=" "" icon ${icon_line})
foreach(side 16 32 48 64 128 256)
  set(png ${PREFIX}/share/icons/hicolor/${side}x${side}/apps/${icon}.png)
  if(NOT EXISTS ${png})
    message(FATAL_ERROR "the entry's icon \"${icon}\" has no ${side}x${side} file: ${png}")
  endif()
  file(READ ${png} signature LIMIT 8 HEX)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${png} is not a PNG file")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
