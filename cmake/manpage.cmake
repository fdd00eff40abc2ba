# Builds the manual page: scdoc turns SCDOC_SOURCE into roff at OUT.
#   cmake -DSCDOC=... -DSCDOC_SOURCE=... -DOUT=... -P manpage.cmake
# scdoc turns hyphenation off before .TH, which switches it on again; it is
# turned off once more after .TH, so paths and ids are never broken in two.
execute_process(
  COMMAND ${SCDOC}
  INPUT_FILE ${SCDOC_SOURCE}
  OUTPUT_VARIABLE page
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${SCDOC_SOURCE}: ${errors}")
endif()
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.nh\n" page "${page}")
file(WRITE ${OUT}.tmp "${page}")
file(RENAME ${OUT}.tmp ${OUT})
