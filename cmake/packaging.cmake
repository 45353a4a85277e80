# The Windows download, CorvaneLink-<version>-win64.zip, made by CPack (scripts/package): the
# library, the two programs, the Python client and the time zone database as wheels, the examples,
# the docs, the changelog, the licence, its README and the install text.

# One floor of Python versions, checked in every build: pyproject and every text that names it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME python_floor
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/python_floor_test.py -v)
set_tests_properties(python_floor PROPERTIES ENVIRONMENT "CORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
# One version in every example that shows one: the file VERSION's.
add_test(NAME example_versions
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/example_versions_test.py -v)
set_tests_properties(example_versions PROPERTIES ENVIRONMENT "CORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")

if(NOT WIN32)
  return()
endif()

# The wheel is built with Debian's interpreter and its packaged setuptools and wheel, never
# with a backend fetched from an index.
set(CORVANE_WHEEL_PYTHON /usr/bin/python3 CACHE FILEPATH "Python with pip, setuptools and wheel, for the wheel")
corvane_require_python_modules(${CORVANE_WHEEL_PYTHON} "setuptools, wheel, pip" "build the zip's Python wheel"
  "python3-pip python3-setuptools python3-wheel" CORVANE_WHEEL_PYTHON)

set(python_source ${PROJECT_SOURCE_DIR}/clients/python)
set(CORVANE_WHEEL corvane_link-${PROJECT_VERSION}-py3-none-any.whl)
set(wheel_folder ${CMAKE_BINARY_DIR}/wheel)
file(GLOB_RECURSE wheel_inputs CONFIGURE_DEPENDS ${python_source}/corvane_link/*.py ${python_source}/corvane_link/py.typed
     ${python_source}/backend/*.py)
# Built from a copy: pip builds in the folder it is given, and the working tree stays clean. The
# repository's LICENSE goes beside pyproject.toml, where setuptools takes it into the wheel.
add_custom_command(OUTPUT ${wheel_folder}/${CORVANE_WHEEL}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${wheel_folder}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${python_source}/corvane_link ${wheel_folder}/source/corvane_link
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${python_source}/backend ${wheel_folder}/source/backend
  COMMAND ${CMAKE_COMMAND} -E copy ${python_source}/pyproject.toml ${python_source}/README.md
          ${PROJECT_SOURCE_DIR}/LICENSE ${wheel_folder}/source
  COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
          ${CORVANE_WHEEL_PYTHON} -m pip wheel --quiet --no-index --no-build-isolation --no-deps
          --wheel-dir ${wheel_folder} ${wheel_folder}/source
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${wheel_folder}/source
  DEPENDS ${wheel_inputs} ${python_source}/pyproject.toml ${python_source}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  COMMENT "Building the Python wheel ${CORVANE_WHEEL}"
  VERBATIM)
add_custom_target(python_wheel ALL DEPENDS ${wheel_folder}/${CORVANE_WHEEL})

# Windows' Python has no time zone database of its own: zoneinfo reads one from the package
# tzdata, which the zip carries as a wheel made here from Debian's zone files.
set(zoneinfo_folder /usr/share/zoneinfo)
set(zoneinfo_copyright /usr/share/doc/tzdata/copyright)
set(tzdata_script ${PROJECT_SOURCE_DIR}/packaging/tzdata_wheel.py)
execute_process(COMMAND ${Python3_EXECUTABLE} ${tzdata_script} ${zoneinfo_folder} ${zoneinfo_copyright}
  OUTPUT_VARIABLE CORVANE_TZDATA_WHEEL OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE tzdata_missing)
if(tzdata_missing OR NOT EXISTS ${zoneinfo_copyright})
  message(FATAL_ERROR "${zoneinfo_folder} lacks the time zone database that the zip's tzdata wheel is made of: "
                      "apt-get install tzdata (scripts/bootstrap)")
endif()
# A new release of Debian's tzdata names a new wheel.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zoneinfo_folder}/tzdata.zi)
set(tzdata_folder ${CMAKE_BINARY_DIR}/tzdata)
add_custom_command(OUTPUT ${tzdata_folder}/${CORVANE_TZDATA_WHEEL}
  COMMAND ${Python3_EXECUTABLE} ${tzdata_script} ${zoneinfo_folder} ${zoneinfo_copyright} ${tzdata_folder}
  DEPENDS ${tzdata_script} ${zoneinfo_folder}/tzdata.zi ${zoneinfo_copyright}
  COMMENT "Building the time zone wheel ${CORVANE_TZDATA_WHEEL}"
  VERBATIM)
add_custom_target(tzdata_wheel ALL DEPENDS ${tzdata_folder}/${CORVANE_TZDATA_WHEEL})

# The zip's copy of the guides: each block about the repository's folders becomes its variant
# about the zip's own files (packaging/zip_docs.py), the rest stays as it is.
file(GLOB guides CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
file(GLOB guide_variants CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/zip_docs/*.md)
set(zip_docs ${CMAKE_BINARY_DIR}/zip-docs)
add_custom_command(OUTPUT ${zip_docs}/made
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_docs}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/zip_docs.py ${PROJECT_SOURCE_DIR}/docs
          ${PROJECT_SOURCE_DIR}/packaging/zip_docs ${zip_docs} ${CORVANE_WHEEL}
  COMMAND ${CMAKE_COMMAND} -E touch ${zip_docs}/made
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/zip_docs.py ${guides} ${guide_variants}
  COMMENT "Writing the zip's copy of the guides"
  VERBATIM)
add_custom_target(zip_docs ALL DEPENDS ${zip_docs}/made)

configure_file(${PROJECT_SOURCE_DIR}/packaging/INSTALL.txt.in ${CMAKE_BINARY_DIR}/INSTALL.txt @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/python-README.md.in ${CMAKE_BINARY_DIR}/python-README.md @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.md.in ${CMAKE_BINARY_DIR}/zip-README.md @ONLY)

# Files, not targets: a target install would also ship the library's import library.
install(FILES $<TARGET_FILE:CorvaneLink> ${CMAKE_BINARY_DIR}/INSTALL.txt ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
# The zip's README is its reader's; the project's README is the repository's.
install(FILES ${CMAKE_BINARY_DIR}/zip-README.md DESTINATION . RENAME README.md)
install(PROGRAMS $<TARGET_FILE:corvane> $<TARGET_FILE:corvane-host> DESTINATION .)
install(FILES ${wheel_folder}/${CORVANE_WHEEL} ${tzdata_folder}/${CORVANE_TZDATA_WHEEL} DESTINATION python)
install(FILES ${CMAKE_BINARY_DIR}/python-README.md DESTINATION python RENAME README.md)
# Every guide, so that each link between them holds in the zip; not the record of the project's
# benchmarks, which run from the repository.
install(DIRECTORY ${zip_docs}/ DESTINATION docs FILES_MATCHING PATTERN *.md PATTERN performance.md EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION examples
  FILES_MATCHING PATTERN *.py PATTERN *.csv
  PATTERN __pycache__ EXCLUDE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME CorvaneLink)
set(CPACK_PACKAGE_VENDOR "Corvane Link")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME CorvaneLink-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

# Makes the zip from this build, checks what it holds, and installs and runs it from a clean
# folder as a user would: the Windows programs of the zip under Wine.
add_test(NAME package_zip
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/package_test.py -v)
set_tests_properties(package_zip PROPERTIES TIMEOUT 300 ENVIRONMENT
  "CORVANE_CPACK=${CMAKE_CPACK_COMMAND};CORVANE_CPACK_CONFIG=${CMAKE_BINARY_DIR}/CPackConfig.cmake;CORVANE_VERSION_FILE=${PROJECT_SOURCE_DIR}/VERSION;CORVANE_TZDATA_WHEEL=${CORVANE_TZDATA_WHEEL};CORVANE_LAUNCHER=${PROJECT_SOURCE_DIR}/cmake/wine-run;CORVANE_WINE_BUILD_DIR=${CMAKE_BINARY_DIR};CORVANE_TEST_PORT_DEFAULT_BASE=${CORVANE_TEST_PORT_DEFAULT_BASE};PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/system;PYTHONDONTWRITEBYTECODE=1")
