# The program's pictures: SVG sources in assets/artwork rendered to PNG at build time.
#
#   artwork/handdrawn/   the built-in pictures, named as the handdrawn theme names them
#
# Every picture also comes twice as large, named with "@2x" before its extension, for screens
# that draw two pixels for one (GDK_SCALE=2).
#   artwork/tango/       the Tango theme's pictures
#   artwork/banner.png   the About banner
#   artwork/hicolor/     the application icon for the desktop
#   gfx/*.zip            the theme packages
#
# rastello_artwork embeds the built-in pictures (gui/builtin_pictures.h); it needs no GUI library.

find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found: run scripts/setup (package librsvg2-bin)")
endif()
set(RASTELLO_TANGO_DIR /usr/share/icons/Tango CACHE PATH "the Tango icon theme (package tango-icon-theme)")
if(NOT EXISTS ${RASTELLO_TANGO_DIR}/scalable)
  message(FATAL_ERROR "Tango icons not found in ${RASTELLO_TANGO_DIR}: run scripts/setup (package tango-icon-theme)")
endif()

set(_art_src ${CMAKE_SOURCE_DIR}/assets/artwork)
set(_art_out ${CMAKE_BINARY_DIR}/artwork)
set(_gfx_out ${CMAKE_BINARY_DIR}/gfx)
# Fixed entry dates keep the packages the same from build to build.
set(_zip_mtime "2026-01-01 00:00:00 UTC")

# The icon keys in the order the theme file lists them, and the icon sizes.
set(RASTELLO_ICON_KEYS New Add InFiles InFolder OutFolder OutFormat FavFolder ImportFiles ExportFiles Exit
    Copy Delete SelectAll Convert Error Preferences CustomConverter Help Preview Email Web Updates About)
set(RASTELLO_ICON_SIZES 16 24 32 48 64)
set(RASTELLO_APP_ICON_SIZES 16 22 24 32 48 64 128 256)

# Drawings tuned for small sizes, <name>-<grid>.svg, win over the general <name>.svg (a 32-unit
# grid, so 32 and 64 land on whole pixels). 48 is the 24-pixel drawing doubled, for the same
# reason. A new drawing is picked up by the next build.
set(_grid_16 16)
set(_grid_24 24)
set(_grid_48 24)
file(GLOB _art_svgs CONFIGURE_DEPENDS ${_art_src}/*.svg ${_art_src}/tango/*.svg)

# Sets `out` to the first of <dir>/<name>-<suffix>.svg for the given suffixes that exists, else
# to <dir>/<name>.svg.
function(_rastello_pick_svg dir name out)
  foreach(suffix IN LISTS ARGN)
    if(EXISTS ${dir}/${name}-${suffix}.svg)
      set(${out} ${dir}/${name}-${suffix}.svg PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(NOT EXISTS ${dir}/${name}.svg)
    message(FATAL_ERROR "artwork source missing: ${dir}/${name}.svg")
  endif()
  set(${out} ${dir}/${name}.svg PARENT_SCOPE)
endfunction()

# Renders `svg` to `png` at width x height; extra arguments are files the drawing refers to.
function(_rastello_render svg png width height)
  add_custom_command(OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} --width=${width} --height=${height} --output=${png} ${svg}
    DEPENDS ${svg} ${ARGN}
    COMMENT "Rendering ${png}" VERBATIM)
endfunction()

# Writes a theme.cfg with CR LF line ends: the name, the three button pictures and the icons.
# `buttons` and `icons` are lists of Key=base.
function(_rastello_theme_cfg path name buttons icons)
  string(JOIN "\n" button_lines ${buttons})
  string(JOIN "\n" icon_lines ${icons})
  file(CONFIGURE OUTPUT ${path} NEWLINE_STYLE CRLF
       CONTENT "[Theme]\nName=${name}\n[Buttons]\n${button_lines}\n[Icons]\n${icon_lines}\n")
endfunction()

# Packs theme.cfg and `entries` (names inside `dir`) into gfx/<key>.zip.
function(_rastello_theme_zip key dir entries)
  set(paths)
  foreach(entry IN LISTS entries)
    list(APPEND paths ${dir}/${entry})
  endforeach()
  add_custom_command(OUTPUT ${_gfx_out}/${key}.zip
    COMMAND ${CMAKE_COMMAND} -E tar cf ${_gfx_out}/${key}.zip --format=zip "--mtime=${_zip_mtime}"
            -- theme.cfg ${entries}
    WORKING_DIRECTORY ${dir}
    DEPENDS ${dir}/theme.cfg ${paths}
    COMMENT "Packing theme ${key}" VERBATIM)
endfunction()

file(MAKE_DIRECTORY ${_art_out}/handdrawn ${_art_out}/tango ${_art_out}/tango-src ${_gfx_out})
set(_all_pngs)

# --- The handdrawn theme, which is also the set of built-in pictures ---------------------------
set(_hd ${_art_out}/handdrawn)
set(_hd_entries)
set(_hd_icons)
set(_embedded)  # name=path
foreach(key IN LISTS RASTELLO_ICON_KEYS)
  string(TOLOWER ${key} base)
  list(APPEND _hd_icons "${key}=${base}")
  foreach(size IN LISTS RASTELLO_ICON_SIZES)
    # The drawing tuned for a size, also at twice that size.
    _rastello_pick_svg(${_art_src} ${base} svg ${_grid_${size}})
    math(EXPR double "2 * ${size}")
    _rastello_render(${svg} ${_hd}/${base}_${size}.png ${size} ${size})
    _rastello_render(${svg} ${_hd}/${base}_${size}@2x.png ${double} ${double})
    list(APPEND _hd_entries ${base}_${size}.png ${base}_${size}@2x.png)
    list(APPEND _embedded "${base}_${size}=${_hd}/${base}_${size}.png" "${base}_${size}@2x=${_hd}/${base}_${size}@2x.png")
  endforeach()
endforeach()
# The Convert button is 64 pixels; buttons are always looked up with the suffix _16.
_rastello_render(${_art_src}/button-convert.svg ${_hd}/button_convert_16.png 64 64)
_rastello_render(${_art_src}/button-convert.svg ${_hd}/button_convert_16@2x.png 128 128)
list(APPEND _hd_entries button_convert_16.png button_convert_16@2x.png)
list(APPEND _embedded "button_convert=${_hd}/button_convert_16.png" "button_convert@2x=${_hd}/button_convert_16@2x.png"
                      "button_infiles=${_hd}/infiles_16.png" "button_infiles@2x=${_hd}/infiles_16@2x.png"
                      "button_infolder=${_hd}/infolder_16.png" "button_infolder@2x=${_hd}/infolder_16@2x.png")
_rastello_render(${_art_src}/banner.svg ${_art_out}/banner.png 360 40 ${_art_src}/rastello.svg)
_rastello_render(${_art_src}/banner.svg ${_art_out}/banner@2x.png 720 80 ${_art_src}/rastello.svg)
list(APPEND _embedded "banner=${_art_out}/banner.png" "banner@2x=${_art_out}/banner@2x.png")
list(APPEND _all_pngs ${_art_out}/banner.png ${_art_out}/banner@2x.png)
foreach(entry IN LISTS _hd_entries)
  list(APPEND _all_pngs ${_hd}/${entry})
endforeach()
_rastello_theme_cfg(${_hd}/theme.cfg "Tessaly" "Convert=button_convert;InFiles=infiles;InFolder=infolder"
                    "${_hd_icons}")
_rastello_theme_zip(handdrawn ${_hd} "${_hd_entries}")

# --- The Tango theme ----------------------------------------------------------------------------
# Each key's nearest Tango icon. The small sizes come from the theme's own pixel-tuned PNGs where
# it has them; the large ones are rendered from its scalable drawings. tango-* names are our
# compositions of Tango pieces (assets/artwork/tango).
set(_tango_map
  New=actions/document-new Add=actions/list-add InFiles=mimetypes/image-x-generic
  InFolder=tango-infolder OutFolder=tango-outfolder OutFormat=actions/document-properties
  FavFolder=tango-favfolder ImportFiles=actions/document-open ExportFiles=actions/document-save-as
  Exit=actions/system-log-out Copy=actions/edit-copy Delete=actions/edit-delete
  SelectAll=actions/edit-select-all Convert=actions/go-next Error=status/dialog-error
  Preferences=categories/preferences-system CustomConverter=actions/system-search
  Help=apps/help-browser Preview=actions/document-print-preview Email=actions/mail-message-new Web=apps/internet-web-browser
  Updates=status/software-update-available About=status/dialog-information)
# The pieces the compositions refer to, copied beside them (rsvg-convert reads no files elsewhere).
set(_tango_pieces
  places/folder.svg emblems/emblem-favorite.svg mimetypes/image-x-generic.svg actions/go-next.svg actions/list-add.svg
  16x16/places/folder.png 24x24/places/folder.png 32x32/places/folder.png)
set(_tsrc ${_art_out}/tango-src)
set(_tango_piece_files)
foreach(piece IN LISTS _tango_pieces)
  if(piece MATCHES "^([0-9]+)x[0-9]+/.*/([^/]+)\\.png$")
    set(from ${RASTELLO_TANGO_DIR}/${piece})
    set(to ${_tsrc}/${CMAKE_MATCH_2}-${CMAKE_MATCH_1}.png)
  else()
    get_filename_component(name ${piece} NAME)
    set(from ${RASTELLO_TANGO_DIR}/scalable/${piece})
    set(to ${_tsrc}/${name})
  endif()
  configure_file(${from} ${to} COPYONLY)
  list(APPEND _tango_piece_files ${to})
endforeach()
foreach(svg IN LISTS _art_svgs)
  if(svg MATCHES "/tango/([^/]+)$")
    configure_file(${svg} ${_tsrc}/${CMAKE_MATCH_1} COPYONLY)
  endif()
endforeach()

set(_tg ${_art_out}/tango)
set(_tg_entries)
set(_tg_icons)
foreach(pair IN LISTS _tango_map)
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 key)
  list(GET pair 1 icon)
  get_filename_component(base ${icon} NAME)
  list(APPEND _tg_icons "${key}=${base}")
  if(${base}_16.png IN_LIST _tg_entries)
    continue()  # another key already uses this icon
  endif()
  foreach(size IN LISTS RASTELLO_ICON_SIZES)
    math(EXPR double "2 * ${size}")
    foreach(scale 1 2)
      if(scale EQUAL 1)
        set(pixels ${size})
        set(png ${_tg}/${base}_${size}.png)
      else()
        set(pixels ${double})
        set(png ${_tg}/${base}_${size}@2x.png)
      endif()
      set(tuned ${RASTELLO_TANGO_DIR}/${pixels}x${pixels}/${icon}.png)
      if(base MATCHES "^tango-")
        string(REGEX REPLACE "^tango-" "" name ${base})
        _rastello_pick_svg(${_tsrc} ${name} svg ${size})
        _rastello_render(${svg} ${png} ${pixels} ${pixels} ${_tango_piece_files})
      elseif(EXISTS ${tuned})
        add_custom_command(OUTPUT ${png} COMMAND ${CMAKE_COMMAND} -E copy ${tuned} ${png} DEPENDS ${tuned} VERBATIM)
      else()
        _rastello_render(${RASTELLO_TANGO_DIR}/scalable/${icon}.svg ${png} ${pixels} ${pixels})
      endif()
    endforeach()
    list(APPEND _tg_entries ${base}_${size}.png ${base}_${size}@2x.png)
  endforeach()
endforeach()
_rastello_render(${_tsrc}/convert-button.svg ${_tg}/tango-convert-button_16.png 64 64 ${_tango_piece_files})
_rastello_render(${_tsrc}/convert-button.svg ${_tg}/tango-convert-button_16@2x.png 128 128 ${_tango_piece_files})
list(APPEND _tg_entries tango-convert-button_16.png tango-convert-button_16@2x.png)
foreach(entry IN LISTS _tg_entries)
  list(APPEND _all_pngs ${_tg}/${entry})
endforeach()
_rastello_theme_cfg(${_tg}/theme.cfg "Tango"
                    "Convert=tango-convert-button;InFiles=image-x-generic;InFolder=tango-infolder" "${_tg_icons}")
_rastello_theme_zip(tango ${_tg} "${_tg_entries}")

# --- The application icon, laid out as the hicolor icon theme wants it ---------------------------
set(_hicolor ${_art_out}/hicolor)
foreach(size IN LISTS RASTELLO_APP_ICON_SIZES)
  file(MAKE_DIRECTORY ${_hicolor}/${size}x${size}/apps)
  _rastello_pick_svg(${_art_src} rastello svg ${size} ${_grid_${size}})
  _rastello_render(${svg} ${_hicolor}/${size}x${size}/apps/rastello.png ${size} ${size})
  list(APPEND _all_pngs ${_hicolor}/${size}x${size}/apps/rastello.png)
endforeach()
configure_file(${_art_src}/rastello.svg ${_hicolor}/scalable/apps/rastello.svg COPYONLY)

# One target renders every picture; the library and the packages wait for it, so no rule runs
# twice in a parallel build.
add_custom_target(rastello_pictures ALL DEPENDS ${_all_pngs})
add_custom_target(rastello_themes ALL DEPENDS ${_gfx_out}/handdrawn.zip ${_gfx_out}/tango.zip)
add_dependencies(rastello_themes rastello_pictures)

# --- The built-in pictures compiled into a library ------------------------------------------------
list(JOIN _embedded "\n" _manifest)
file(CONFIGURE OUTPUT ${_art_out}/embedded.txt CONTENT "${_manifest}\n")
set(_embedded_paths)
foreach(item IN LISTS _embedded)
  string(REGEX REPLACE "^[^=]*=" "" path ${item})
  list(APPEND _embedded_paths ${path})
endforeach()
list(REMOVE_DUPLICATES _embedded_paths)
add_custom_command(OUTPUT ${_art_out}/builtin_pictures.cpp
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${_art_out}/embedded.txt
          -DTEMPLATE=${CMAKE_SOURCE_DIR}/cmake/builtin_pictures.cpp.in
          -DOUTPUT=${_art_out}/builtin_pictures.cpp -P ${CMAKE_SOURCE_DIR}/cmake/EmbedPictures.cmake
  DEPENDS ${_art_out}/embedded.txt ${_embedded_paths} ${CMAKE_SOURCE_DIR}/cmake/EmbedPictures.cmake
          ${CMAKE_SOURCE_DIR}/cmake/builtin_pictures.cpp.in
  COMMENT "Embedding the built-in pictures" VERBATIM)
add_library(rastello_artwork STATIC ${_art_out}/builtin_pictures.cpp)
target_include_directories(rastello_artwork PUBLIC ${CMAKE_SOURCE_DIR})
set_target_properties(rastello_artwork PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_dependencies(rastello_artwork rastello_pictures)
rastello_warnings(rastello_artwork)
