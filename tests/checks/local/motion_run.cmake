# The motion rules run steps the first pet frame by frame itself, so it needs no quiet machine.
set(motion_check ${CMAKE_CURRENT_SOURCE_DIR}/check_motion_run.sh)

# Local bundle: 22 checks in order, all passing, the three captures, no usage fixture.
pebbo_add_bundle_test(bundle_checks_local_motion BUNDLE local TIMEOUT 120 LABEL checks-local
    ARGS --motion-test @RESULT_DIR@
    CHECK "${motion_check} \"$PEBBO_RESULT_DIR\" local")
set_tests_properties(bundle_checks_local_motion PROPERTIES
    PASS_REGULAR_EXPRESSION "PASS DND has no frequent posture switching.*motion-results.txt: 22 checks, 0 failed")

# Local preview bundle: the same 22 and its four preview checks, and the old usage queue kept byte for byte.
pebbo_add_bundle_test(bundle_checks_local_motion_preview BUNDLE local-preview TIMEOUT 120 LABEL checks-local
    ARGS --motion-test @RESULT_DIR@
    CHECK "${motion_check} \"$PEBBO_RESULT_DIR\" preview")
set_tests_properties(bundle_checks_local_motion_preview PROPERTIES
    PASS_REGULAR_EXPRESSION
    "PASS local preview has no updater or wardrobe network service\nPASS local preview starts with bundled outfits\nPASS local preview suspends telemetry collection\nPASS local preview preserves a previous stable telemetry queue\n.*motion-results.txt: 26 checks, 0 failed")

# Without a result folder there is no run: the program keeps running until it is told to quit.
pebbo_add_bundle_test(bundle_checks_local_motion_without_folder BUNDLE local TIMEOUT 60 RUNNING 4
    LABEL checks-local ARGS --motion-test)

# A copy of the bundle without the strawberry left walk strip: status 1 and only the walk's strawberry
# check fails; the run keeps its own strip.
set(motion_walk_work ${CMAKE_BINARY_DIR}/bundle-tests/bundle_checks_local_motion_fails_without_left_walk)
add_test(NAME bundle_checks_local_motion_fails_without_left_walk
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/motion_without_left_walk.sh ${PEBBO_BUNDLES_DIR}/local
                 ${motion_walk_work} ${PROJECT_SOURCE_DIR}/tests/support/run_bundle.sh ${motion_check}
                 strawberry-walk-left.png
                 -- "strawberry lettering uses a dedicated left gait without mirroring")
set_tests_properties(bundle_checks_local_motion_fails_without_left_walk PROPERTIES
    LABELS "checks-local;bundle" TIMEOUT 150
    PASS_REGULAR_EXPRESSION "FAIL strawberry lettering uses a dedicated left gait without mirroring.*motion-results.txt: 22 checks, 1 failed as expected")

# Without both left strips both strawberry checks fail, and nothing else does.
set(motion_strips_work ${CMAKE_BINARY_DIR}/bundle-tests/bundle_checks_local_motion_fails_without_left_strips)
add_test(NAME bundle_checks_local_motion_fails_without_left_strips
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/motion_without_left_walk.sh ${PEBBO_BUNDLES_DIR}/local
                 ${motion_strips_work} ${PROJECT_SOURCE_DIR}/tests/support/run_bundle.sh ${motion_check}
                 strawberry-walk-left.png strawberry-run-left.png
                 -- "strawberry lettering uses a dedicated left gait without mirroring"
                    "leftward running uses its own unmirrored strawberry artwork")
set_tests_properties(bundle_checks_local_motion_fails_without_left_strips PROPERTIES
    LABELS "checks-local;bundle" TIMEOUT 150
    PASS_REGULAR_EXPRESSION "FAIL leftward running uses its own unmirrored strawberry artwork.*motion-results.txt: 22 checks, 2 failed as expected")
