# Run by `cmake --install`, after the variables below are set: writes the
# desktop's handler of the links with linkconv named by the full path it is
# installed at, which is known only now (--prefix may differ from the
# configured one). A session's PATH need not hold the prefix's bin: with a
# bare name, the desktop would find no linkconv there.
#   LINKCONV_DESKTOP_TEMPLATE  linkconv-open.desktop.in
#   LINKCONV_DESKTOP_FILE      where the filled-in copy is written
#   LINKCONV_BINDIR            the folder of linkconv, relative to the prefix or absolute
#   LINKCONV_APPLICATIONS      the folder it is installed in, the same way
function(below_prefix folder result)
  if(IS_ABSOLUTE "${folder}")
    set(${result} "${folder}" PARENT_SCOPE)
  else()
    set(${result} "${CMAKE_INSTALL_PREFIX}/${folder}" PARENT_SCOPE)
  endif()
endfunction()

below_prefix("${LINKCONV_BINDIR}" bin)
below_prefix("${LINKCONV_APPLICATIONS}" applications)
set(program "${bin}/linkconv")

# TryExec= is a plain string; Exec= a command line, where a path with a
# reserved character is quoted, and both are strings, whose backslashes are
# doubled.
string(REPLACE "\\" "\\\\" LINKCONV_TRY_EXEC "${program}")
set(exec "${program}")
if(exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "%" "%%" LINKCONV_EXEC "${exec}")

configure_file("${LINKCONV_DESKTOP_TEMPLATE}" "${LINKCONV_DESKTOP_FILE}" @ONLY)
# A copy of another install may be as new as this one: file(INSTALL) would
# keep it.
file(REMOVE "$ENV{DESTDIR}${applications}/linkconv-open.desktop")
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${LINKCONV_DESKTOP_FILE}")
