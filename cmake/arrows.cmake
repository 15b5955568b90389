# The arrows of the house: which folders a folder's code may include from. Checked when the build
# is configured, so that an include across the layout stops the build before anything compiles.
# Each target links only the libraries of the folders its folder may use.
#
#   base/       uses nothing of the project: descriptors, atomic files, processes, UTF-8,
#               code page 437, little-endian integers, signals, the safe display of text
#   media/      base                  PNG pictures, PSF fonts, sixel images
#   console/    base                  cell model, console operations, the back ends
#   src/        base console          the reader
#   companions/ base media            picture shows, special font, font reset
#   web/        base media console src    the web edition
#   kelissue/   base media console src web  the authoring tool
#   harness/    base console          pseudo-terminals and a private sshd, for tests and benchmarks
#   bench/      base console harness kelissue src   the benchmarks
#   tests/      anything
set(KELPRS_ARROWS
  "base:"
  "media:base"
  "console:base"
  "src:base,console"
  "companions:base,media"
  "web:base,media,console,src"
  "kelissue:base,media,console,src,web"
  "harness:base,console"
  "bench:base,console,harness,kelissue,src")

function(kelprs_check_arrows)
  set(problems "")
  foreach(rule ${KELPRS_ARROWS})
    string(REGEX REPLACE ":.*" "" folder "${rule}")
    string(REGEX REPLACE "^[^:]*:" "" allowed "${rule}")
    string(REPLACE "," ";" allowed "${allowed}")
    list(APPEND allowed ${folder})
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      continue()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.hpp)
    foreach(source ${sources})
      file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"/]+/")
      foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"/]+)/.*" "\\1" used "${line}")
        list(FIND allowed ${used} found)
        if(found EQUAL -1)
          file(RELATIVE_PATH where ${CMAKE_SOURCE_DIR} ${source})
          string(APPEND problems "\n  ${where}: ${line} (${folder}/ may use: ${allowed})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Includes across the layout of the house:${problems}")
  endif()
endfunction()
kelprs_check_arrows()
