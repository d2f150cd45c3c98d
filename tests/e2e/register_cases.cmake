# Included by CTest: registers one test per end-to-end case, as the runner
# lists them now, so that the list always matches the case files.
# WELPOR_E2E_RUNNER is the path of welpor_e2e_tests.

if(NOT EXISTS "${WELPOR_E2E_RUNNER}")
  add_test(welpor_e2e_tests_NOT_BUILT welpor_e2e_tests_NOT_BUILT)
  return()
endif()

execute_process(
  COMMAND "${WELPOR_E2E_RUNNER}" --list-cases
  OUTPUT_VARIABLE welpor_e2e_listing
  RESULT_VARIABLE welpor_e2e_status
  TIMEOUT 60
)
if(NOT welpor_e2e_status EQUAL 0)
  # A test that always fails, and shows what the listing says.
  add_test(welpor_e2e_tests_CANNOT_LIST_CASES sh -c
    "\"$0\" --list-cases; echo 'Listing the end-to-end cases failed.'; exit 1"
    "${WELPOR_E2E_RUNNER}")
  return()
endif()

string(REPLACE "\n" ";" welpor_e2e_names "${welpor_e2e_listing}")
foreach(welpor_e2e_name IN LISTS welpor_e2e_names)
  if(welpor_e2e_name)
    add_test("${welpor_e2e_name}" "${WELPOR_E2E_RUNNER}" "--gtest_filter=${welpor_e2e_name}")
    # A case that cannot run as it asks (another user) is skipped, and CTest
    # lists it among the tests that did not run rather than as passed.
    set_tests_properties("${welpor_e2e_name}" PROPERTIES TIMEOUT 120 LABELS e2e
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endforeach()
