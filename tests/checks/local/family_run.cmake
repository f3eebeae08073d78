# The family run: the household, the pair outings and the second pet's frame review on the real bundle.
# Every check passes (31 household, 18 pair-outing, 60 frame-review lines) and every capture is there.
set(family_captures family-home.png)
foreach(outfit natural bluebow stripe strawberry)
    foreach(action sit lie sleep wave bark belly glass walk lick scratch stretch shake run toy paw)
        list(APPEND family_captures dusto-${outfit}-${action}.png)
    endforeach()
endforeach()
list(JOIN family_captures " " family_capture_args)
pebbo_add_bundle_test(bundle_checks_local_family BUNDLE local TIMEOUT 180 LABEL checks-local
    ARGS --family-test @RESULT_DIR@
    CHECK "${CMAKE_CURRENT_SOURCE_DIR}/check_text_run.sh \"$PEBBO_RESULT_DIR\" family-results.txt 109 ${family_capture_args}")

# Without a data folder the explicit save writes nothing, so the household cannot be read back: that one
# check fails under its own name and the run ends with status 1, while the checks around it still pass.
pebbo_add_bundle_test(bundle_checks_local_family_unsaved BUNDLE local TIMEOUT 180 LABEL checks-local
    EXPECT_EXIT 1 ARGS --family-test /dev/null/results)
set_tests_properties(bundle_checks_local_family_unsaved PROPERTIES
    PASS_REGULAR_EXPRESSION "PASS hiding Dusto clears movement\nFAIL family persistence\nPASS pair outing works with bottom-only and auto-walk off.*PASS Dusto strawberry paw draws"
    # A matching output alone would pass whatever the exit status; the runner's complaint fails it.
    FAIL_REGULAR_EXPRESSION "family persists with private data intact;run_bundle:")

# A copy of the bundle without the second pet's "stripe" atlas: its fifteen frames come back blank, so
# the wardrobe check and exactly those frame checks fail, while every line and capture is still written.
set(family_outfit_work ${CMAKE_BINARY_DIR}/bundle-tests/bundle_checks_local_family_without_stripe)
add_test(NAME bundle_checks_local_family_without_stripe
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/family_without_dusto_outfit.sh ${PEBBO_BUNDLES_DIR}/local
                 ${family_outfit_work} ${PROJECT_SOURCE_DIR}/tests/support/run_bundle.sh stripe)
set_tests_properties(bundle_checks_local_family_without_stripe PROPERTIES
    LABELS "checks-local;bundle" TIMEOUT 210
    PASS_REGULAR_EXPRESSION "FAIL Dusto stripe paw draws.*family-results.txt: the stripe frames failed as expected")
