# The input run on the real bundle: the note editor driven by input-method preedit and commit events.
# run_bundle.sh runs the check script only after the expected exit status; the verdict line is the
# program's own output.
set(input_check "python3 ${CMAKE_CURRENT_LIST_DIR}/check_input_run.py \"$PEBBO_RESULT_DIR\"")

pebbo_add_bundle_test(bundle_checks_local_input BUNDLE local TIMEOUT 120 LABEL checks-local
    ARGS --input-test @RESULT_DIR@
    CHECK "${input_check}")
set_tests_properties(bundle_checks_local_input PROPERTIES PASS_REGULAR_EXPRESSION
    "PREEDIT expectedLength=1 actualLength=1 marked=true.*PREEDIT expectedLength=5 actualLength=5 marked=true.*PASS persisted-text.*INPUT_OK.*input checks passed: 8")

# Store changes while text is marked, then the same note edited on the desktop; the store's step timer
# is off, which the run must not need.
pebbo_add_bundle_test(bundle_checks_local_input_stress BUNDLE local TIMEOUT 120 LABEL checks-local
    ARGS --input-test @RESULT_DIR@ --stress-editor --probe-no-timer
    CHECK "${input_check} --stress")
set_tests_properties(bundle_checks_local_input_stress PROPERTIES PASS_REGULAR_EXPRESSION
    "PASS pinned-preedit-retained.*PASS preedit-not-persisted.*PASS intentional-delete.*INPUT_OK.*input checks passed: 13")

# With saving off nothing reaches the data folder: only the persisted-text check fails, status 1.
pebbo_add_bundle_test(bundle_checks_local_input_unsaved BUNDLE local TIMEOUT 120 LABEL checks-local
    EXPECT_EXIT 1 ARGS --input-test @RESULT_DIR@ --probe-no-save
    CHECK "${input_check} --failed persisted-text")
set_tests_properties(bundle_checks_local_input_unsaved PROPERTIES PASS_REGULAR_EXPRESSION
    "PASS middle-insertion.*FAIL persisted-text.*INPUT_FAILED.*input failure confirmed")
