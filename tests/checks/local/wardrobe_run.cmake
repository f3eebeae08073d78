# The wardrobe pipeline run: signed documents made at run time, served by a stand-in transport. It reads
# its two sheets from the folder it starts in, so it starts in the generated fixture folder.
set(wardrobe_keys
    corrupt-cache-rejected downloaded-photo-pack-uses-own-gait last-good-cache-preserved
    offline-cache-restored photo-layout-rejects-old-pixel-atlas photographic-pack-restored-offline
    signed-costume-activated signed-photographic-pack-activated tampered-download-rejected)
set(wardrobe_lines "")
foreach(key IN LISTS wardrobe_keys)
    string(APPEND wardrobe_lines "PASS ${key}\n")
endforeach()

pebbo_add_bundle_test(bundle_checks_local_wardrobe BUNDLE local TIMEOUT 120 LABEL checks-local
    ARGS --wardrobe-test @RESULT_DIR@
    CHECK "python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_wardrobe_run.py \"$PEBBO_RESULT_DIR\"")
set_tests_properties(bundle_checks_local_wardrobe PROPERTIES
    WORKING_DIRECTORY ${PEBBO_WARDROBE_FIXTURE_DIR}
    PASS_REGULAR_EXPRESSION "${wardrobe_lines}WARDROBE_OK.*wardrobe checks passed")

# A drawn costume sheet that is really a photographic sheet still installs as a costume, but the photo
# decoder accepts it: exactly that check fails, status 1, "passed" false.
add_test(NAME bundle_checks_local_wardrobe_drawn_sheet_is_photo
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wardrobe_fixture_run.sh drawn-sheet-is-photo
                 ${PEBBO_WARDROBE_FIXTURE_DIR} ${PEBBO_BUNDLES_DIR}/local
                 ${CMAKE_BINARY_DIR}/bundle-tests/bundle_checks_local_wardrobe_drawn_sheet_is_photo
                 ${PROJECT_SOURCE_DIR}/tests/support/run_bundle.sh
                 ${CMAKE_CURRENT_SOURCE_DIR}/check_wardrobe_run.py)
string(REPLACE "PASS photo-layout-rejects-old-pixel-atlas" "FAIL photo-layout-rejects-old-pixel-atlas"
       wardrobe_failing_lines "${wardrobe_lines}")
set_tests_properties(bundle_checks_local_wardrobe_drawn_sheet_is_photo PROPERTIES
    LABELS "checks-local;bundle" TIMEOUT 150 ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1"
    PASS_REGULAR_EXPRESSION "${wardrobe_failing_lines}WARDROBE_FAILED.*wardrobe failure confirmed")

# Without the drawn sheet the run stops at once: only its pipeline line, status 1, no result file.
add_test(NAME bundle_checks_local_wardrobe_no_drawn_sheet
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wardrobe_fixture_run.sh no-drawn-sheet
                 ${PEBBO_WARDROBE_FIXTURE_DIR} ${PEBBO_BUNDLES_DIR}/local
                 ${CMAKE_BINARY_DIR}/bundle-tests/bundle_checks_local_wardrobe_no_drawn_sheet
                 ${PROJECT_SOURCE_DIR}/tests/support/run_bundle.sh
                 ${CMAKE_CURRENT_SOURCE_DIR}/check_wardrobe_run.py)
set_tests_properties(bundle_checks_local_wardrobe_no_drawn_sheet PROPERTIES
    LABELS "checks-local;bundle" TIMEOUT 150 ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1"
    FAIL_REGULAR_EXPRESSION "(PASS|FAIL) [a-z]+-[a-z]"
    PASS_REGULAR_EXPRESSION "WARDROBE_FAILED fixture or pipeline error.*wardrobe pipeline error confirmed")
