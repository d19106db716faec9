# Read by CTest as it starts, through the include file tests/app/CMakeLists.txt writes: the
# session tests as one CTest test a GoogleTest suite ("app_session.<suite>"), each run inside
# a desktop session of its own, so that CTest runs several at once. The suites are read from
# the built executable, so a new file or suite needs no list; what it lists is kept beside it
# until the executable is built again.
function(velto_add_session_suites prefix executable runner listing timeout)
  if(NOT EXISTS "${executable}")
    # A test that fails and says why, rather than none.
    add_test("${prefix}_not_built" "${executable}")
    return()
  endif()
  if(NOT EXISTS "${listing}" OR "${executable}" IS_NEWER_THAN "${listing}")
    # Listing needs no display: Qt's offscreen platform.
    execute_process(COMMAND env QT_QPA_PLATFORM=offscreen "${executable}" --gtest_list_tests
                    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
    if(NOT status EQUAL 0)
      message(WARNING "${executable} --gtest_list_tests failed (${status}): ${errors}")
      add_test("${prefix}_not_listed" "${executable}" --gtest_list_tests)
      return()
    endif()
    # "Suite." lines, each followed by its tests indented; a suite whose tests are all
    # disabled runs nothing and gets no test.
    string(REPLACE ";" "\\;" output "${output}")
    string(REPLACE "\n" ";" lines "${output}")
    set(suites "")
    set(suite "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([^ #][^ ]*)\\.")
        set(suite "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^  ([^ #]+)" AND NOT suite STREQUAL "" AND NOT suite MATCHES "^DISABLED_"
             AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
        list(APPEND suites "${suite}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES suites)
    file(WRITE "${listing}" "${suites}")
  endif()
  file(READ "${listing}" suites)
  foreach(suite IN LISTS suites)
    add_test("${prefix}.${suite}" "${runner}" "${executable}" "--gtest_filter=${suite}.*")
    # Their cost puts these long tests first on a run with no earlier times.
    set_tests_properties("${prefix}.${suite}" PROPERTIES TIMEOUT "${timeout}" COST 10)
  endforeach()
endfunction()
