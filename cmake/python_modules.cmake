# Stops the configure when `python` cannot import `modules` (a comma-separated list, as import
# takes it), naming what needs them and the Debian packages and setting that bring them.
function(corvane_require_python_modules python modules needed_by packages setting)
  execute_process(COMMAND ${python} -c "import ${modules}" RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
  if(missing)
    message(FATAL_ERROR "${python} lacks one of ${modules}, which ${needed_by}: apt-get install ${packages} "
                        "(scripts/bootstrap), or set ${setting}")
  endif()
endfunction()
