# What `cmake --install` copies, and the rules it keeps:
#
# - It refuses before copying anything when a file it would copy has not been built yet (after
#   a partial build, or configuring alone), instead of leaving a half-installed prefix. Every
#   install rule of a built file goes through the functions below, which note the file for that
#   check; the check is the first install rule, so it runs before any other.
# - The programs are installed stripped, as a Debian package keeps them: no symbols, and no
#   .comment or .note sections (the compiler's name and version, linked in from every object).
#   The build folder keeps its unstripped programs for debugging.

# The files the install needs, as a list of generator expressions on this target's property.
add_library(kelprs_install_needs INTERFACE)
install(CODE "
  set(missing)
  foreach(file IN ITEMS $<GENEX_EVAL:$<TARGET_PROPERTY:kelprs_install_needs,KELPRS_NEEDED>>)
    if(NOT EXISTS \"\${file}\")
      string(APPEND missing \"\\n  \${file}\")
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR \"Nothing was installed: these files are not built yet:\${missing}\\n\"
                        \"Build them first: cmake --build ${CMAKE_BINARY_DIR}\")
  endif()
")

# Notes files made by the build that an install rule copies.
function(kelprs_install_needs)
  set_property(TARGET kelprs_install_needs APPEND PROPERTY KELPRS_NEEDED ${ARGN})
endfunction()

# kelprs_install_programs(DESTINATION <dir> TARGETS <target>...): installs the programs into
# <dir> (relative to the prefix), stripped.
function(kelprs_install_programs)
  cmake_parse_arguments(arg "" "DESTINATION" "TARGETS" ${ARGN})
  install(TARGETS ${arg_TARGETS} RUNTIME DESTINATION ${arg_DESTINATION})
  if(IS_ABSOLUTE "${arg_DESTINATION}")
    set(dir "${arg_DESTINATION}")
  else()
    set(dir "\${CMAKE_INSTALL_PREFIX}/${arg_DESTINATION}")
  endif()
  foreach(target IN LISTS arg_TARGETS)
    kelprs_install_needs($<TARGET_FILE:${target}>)
    if(CMAKE_STRIP)
      install(CODE "
        execute_process(
          COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}${dir}/$<TARGET_FILE_NAME:${target}>\"
          COMMAND_ERROR_IS_FATAL ANY)
      ")
    endif()
  endforeach()
endfunction()
