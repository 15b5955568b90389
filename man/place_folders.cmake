# Fills the installed folders into a manual page: IN (roff naming @KELPRS_DATADIR@,
# @KELPRS_LIBEXECDIR@ and @KELPRS_DOCDIR@) to OUT, for the install prefix PREFIX and the GNU
# folders DATADIR, LIBEXECDIR and DOCDIR (relative to it, or absolute). With GZIP, OUT.gz is
# written as well, by gzip -9n.
foreach(dir DATADIR LIBEXECDIR DOCDIR)
  if(IS_ABSOLUTE "${${dir}}")
    set(KELPRS_${dir} "${${dir}}")
  else()
    set(KELPRS_${dir} "${PREFIX}/${${dir}}")
  endif()
endforeach()
# The project's own folders in the first two.
string(APPEND KELPRS_DATADIR /kelprs)
string(APPEND KELPRS_LIBEXECDIR /kelprs)
configure_file("${IN}" "${OUT}" @ONLY)
if(GZIP)
  execute_process(COMMAND gzip -9n INPUT_FILE "${OUT}" OUTPUT_FILE "${OUT}.gz"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
