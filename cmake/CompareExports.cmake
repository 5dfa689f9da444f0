# What the two export checks share: the names a library's exports list
# holds, compared with the names found in the file, in any order.
function(ce_compare_exports library exports_list actual)
  file(STRINGS ${exports_list} expected REGEX "^[A-Za-z_][A-Za-z0-9_]*$")
  list(SORT actual)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "exports of ${library}:\n  have ${actual}\n  want ${expected}")
  endif()
endfunction()
