# What `cmake --install` puts where:
#
#   bin/rastello
#   <libdir>/rastello/         the bitmap and window modules
#   share/rastello/            gfx/*.zip (themes), rastello.html (the manual), screenshots/
#   share/applications/        rastello.desktop
#   share/metainfo/            example.tessaly.rastello.metainfo.xml
#   share/icons/hicolor/       the program icon, 16 to 256 pixels and scalable
#   share/man/man1/            rastello.1
#   share/bash-completion/completions/rastello
#   share/nautilus-python/extensions/, share/nemo/actions/, share/kio/servicemenus/
#                              "Convert to JPG" in Files (with python3-nautilus), Nemo and Dolphin
#   share/rastello/file-managers/   Thunar's actions and add-thunar-action.py, which offers them
#
# The program finds the modules and data relative to its own folder (app/install_layout.h).
# In the build tree the manual is copied beside the program, where the themes already are.

set(RASTELLO_APP_ID example.tessaly.rastello)
set(_dist_src ${CMAKE_SOURCE_DIR}/assets)
set(_dist_out ${CMAKE_BINARY_DIR}/dist-files)
set(_data_dest ${CMAKE_INSTALL_DATADIR}/rastello)

# Files with the version, the maker's addresses and the install folders filled in.
configure_file(${_dist_src}/desktop/${RASTELLO_APP_ID}.metainfo.xml.in
               ${_dist_out}/${RASTELLO_APP_ID}.metainfo.xml @ONLY)
configure_file(${_dist_src}/man/rastello.1.in ${_dist_out}/rastello.1 @ONLY)

# The bash completion, written from the option table so that it offers every option there is.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools ${CMAKE_BINARY_DIR}/tools)
add_custom_command(OUTPUT ${_dist_out}/rastello.bash
  COMMAND rastello_completion ${_dist_src}/completion/rastello.bash.in ${_dist_out}/rastello.bash
  DEPENDS rastello_completion ${_dist_src}/completion/rastello.bash.in
  COMMENT "Writing the bash completion" VERBATIM)

# The manual and the screenshots it shows (every "screenshots/NAME.png" it refers to).
set(_manual ${_dist_src}/manual/rastello.html)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_manual})
file(STRINGS ${_manual} _shot_lines REGEX "screenshots/[A-Za-z0-9_-]+\\.png")
set(_shots)
foreach(line IN LISTS _shot_lines)
  string(REGEX MATCHALL "screenshots/[A-Za-z0-9_-]+\\.png" found "${line}")
  list(APPEND _shots ${found})
endforeach()
list(REMOVE_DUPLICATES _shots)
set(_manual_files ${CMAKE_BINARY_DIR}/rastello.html)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/rastello.html
  COMMAND ${CMAKE_COMMAND} -E copy ${_manual} ${CMAKE_BINARY_DIR}/rastello.html
  DEPENDS ${_manual} VERBATIM)
set(_shot_sources)
foreach(shot IN LISTS _shots)
  string(REPLACE "screenshots/" "${CMAKE_SOURCE_DIR}/docs/screenshots/" source ${shot})
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "the manual shows ${shot}, which docs/screenshots/ does not hold")
  endif()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${shot}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_BINARY_DIR}/${shot}
    DEPENDS ${source} VERBATIM)
  list(APPEND _manual_files ${CMAKE_BINARY_DIR}/${shot})
  list(APPEND _shot_sources ${source})
endforeach()
add_custom_target(rastello_dist_files ALL DEPENDS ${_manual_files} ${_dist_out}/rastello.bash)

# --- Install rules ---------------------------------------------------------------------------
install(TARGETS rastello RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(_modules rastello_bitmap_module)
if(TARGET rastello_gui_module)
  list(APPEND _modules rastello_gui_module)
endif()
# Loaded with dlopen, never run: no execute bit.
install(TARGETS ${_modules} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/rastello
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The theme packages cmake/Artwork.cmake makes; a new package is listed here too.
install(FILES ${CMAKE_BINARY_DIR}/gfx/handdrawn.zip ${CMAKE_BINARY_DIR}/gfx/tango.zip DESTINATION ${_data_dest}/gfx)
install(FILES ${_manual} DESTINATION ${_data_dest})
install(FILES ${_shot_sources} DESTINATION ${_data_dest}/screenshots)
install(FILES ${_dist_src}/desktop/rastello.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_dist_out}/${RASTELLO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_BINARY_DIR}/artwork/hicolor/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${_dist_out}/rastello.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_dist_out}/rastello.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME rastello)
# "Convert to JPG" in the file managers: each runs `rastello --progress-window` on the chosen
# pictures and folders. Thunar keeps custom actions per user: add-thunar-action.py adds them
# (run with python3, which the package does not need otherwise).
set(_fm ${_dist_src}/file-managers)
install(FILES ${_fm}/rastello-nautilus.py DESTINATION ${CMAKE_INSTALL_DATADIR}/nautilus-python/extensions)
install(FILES ${_fm}/rastello-convert.nemo_action DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
install(FILES ${_fm}/rastello-convert-servicemenu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus
        RENAME rastello-convert.desktop)
install(FILES ${_fm}/thunar-action.xml DESTINATION ${_data_dest}/file-managers)
install(FILES ${_fm}/add-thunar-action.py DESTINATION ${_data_dest}/file-managers)
