# The reminder timing run: a reminder that falls due while the tray menu is held open must reach the due
# list within half a second, so the run is timed alone.
pebbo_add_bundle_test(bundle_checks_local_timing BUNDLE local TIMEOUT 90 SERIAL LABEL checks-local
    ARGS --timing-test @RESULT_DIR@
    CHECK "${CMAKE_CURRENT_LIST_DIR}/check_timing.sh \"$PEBBO_RESULT_DIR\"")
set_tests_properties(bundle_checks_local_timing PROPERTIES
    PASS_REGULAR_EXPRESSION "timing-results.txt: 9 checks passed.*timing checks in order: delivery delay: [0-9]+ ms")

# With a data folder that cannot be written the second store has nothing to reopen: the two reopening
# checks fail, the run ends with status 1, and the checks before them still pass.
pebbo_add_bundle_test(bundle_checks_local_timing_unsaved BUNDLE local TIMEOUT 90 SERIAL LABEL checks-local
    EXPECT_EXIT 1 ARGS --timing-test /dev/null/results)
set_tests_properties(bundle_checks_local_timing_unsaved PROPERTIES
    PASS_REGULAR_EXPRESSION "PASS next day does not schedule another personal phrase\nFAIL reopening keeps retired daily behavior disabled\nFAIL ordinary idle actions remain enabled")
