# The pair play live run: one whole outing of the two pets on the real bundle, its twelve captures and
# the saved document. Timing-sensitive, so alone.
pebbo_add_bundle_test(bundle_checks_local_pair_live BUNDLE local TIMEOUT 120 SERIAL LABEL checks-local
    ARGS --pair-live-test @RESULT_DIR@
    CHECK "python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_pair_live.py \"$PEBBO_RESULT_DIR\"")
set_tests_properties(bundle_checks_local_pair_live PROPERTIES
                     PASS_REGULAR_EXPRESSION "\"passed\": true.*pair live checks passed")

# On a 400-point-wide screen the pets cannot play side by side: the start is refused, the run records
# only "waiting" and ends with status 1 and "passed" false, and what it set up is still saved.
pebbo_add_bundle_test(bundle_checks_local_pair_live_refused BUNDLE local SCREEN 400x400 TIMEOUT 90
    EXPECT_EXIT 1 SERIAL LABEL checks-local
    ARGS --pair-live-test @RESULT_DIR@
    CHECK "python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_pair_live.py --refused \"$PEBBO_RESULT_DIR\"")
set_tests_properties(bundle_checks_local_pair_live_refused PROPERTIES
                     PASS_REGULAR_EXPRESSION "\"passed\": false.*pair live refusal confirmed")
