# cmake -DMANIFEST=<file> -DTEMPLATE=<file> -DOUTPUT=<file> -P EmbedPictures.cmake
#
# Writes a C++ source holding the PNG files the manifest lists, one "name=path" a line. A file
# named twice is stored once.
file(STRINGS ${MANIFEST} items)
set(arrays "")
set(table "")
string(REPEAT "[0-9a-f]" 48 line)  # 24 bytes a line
set(stored)  # paths already written, in order; their index names the array
foreach(item IN LISTS items)
  string(REGEX MATCH "^([^=]+)=(.+)$" _ ${item})
  set(name ${CMAKE_MATCH_1})
  set(path ${CMAKE_MATCH_2})
  list(FIND stored ${path} index)
  if(index EQUAL -1)
    list(LENGTH stored index)
    list(APPEND stored ${path})
    file(READ ${path} hex HEX)
    get_filename_component(file_name ${path} NAME)
    string(LENGTH "${hex}" digits)
    if(digits EQUAL 0)
      message(FATAL_ERROR "empty picture: ${path}")
    endif()
    string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    string(APPEND arrays "// ${file_name}\nconstexpr unsigned char kPicture${index}[] = {\n${hex}};\n")
  endif()
  string(APPEND table "    {\"${name}\", kPicture${index}, sizeof kPicture${index}},\n")
endforeach()
# Written even when unchanged, so that the output is newer than the pictures it was made from.
file(READ ${TEMPLATE} source)
string(CONFIGURE "${source}" source @ONLY)
file(WRITE ${OUTPUT} "${source}")
