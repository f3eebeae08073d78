# The live-motion run in its four variants on the real bundle. The pets are stepped by the run's own
# 1/60 s timer for 6 s and the verdict includes the timer's 95th percentile, so each runs alone.
foreach(variant IN ITEMS "live-motion;pebbo;walk" "dusto-live;dusto;walk" "family-live;both;walk"
                         "family-run;both;run")
    list(GET variant 0 flag)
    list(GET variant 1 display)
    list(GET variant 2 action)
    string(REPLACE "-" "_" test_name "bundle_checks_local_${flag}")
    pebbo_add_bundle_test(${test_name} BUNDLE local TIMEOUT 90 SERIAL LABEL checks-local
        ARGS --${flag}-test @RESULT_DIR@
        CHECK "python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_live_motion.py \"$PEBBO_RESULT_DIR\" ${display} ${action}")
    set_tests_properties(${test_name} PROPERTIES
                         PASS_REGULAR_EXPRESSION "\"passed\": true.*live motion ${display} ${action}: [0-9]+ checks passed")
endforeach()

# On a screen too narrow for the walk the pet cannot travel 90 points to the right and sits down at the
# edge: the run must fail exactly the four motion checks.
pebbo_add_bundle_test(bundle_checks_local_live_motion_narrow_screen BUNDLE local SCREEN 400x600 TIMEOUT 60
    EXPECT_EXIT 1 SERIAL LABEL checks-local
    ARGS --live-motion-test @RESULT_DIR@
    CHECK "python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_live_motion.py --expect-failure moves-right,moves-left,balanced-distance,all-sixteen-gait-phases-reached \"$PEBBO_RESULT_DIR\" pebbo walk")
set_tests_properties(bundle_checks_local_live_motion_narrow_screen PROPERTIES
                     PASS_REGULAR_EXPRESSION "\"passed\": false.*live motion failure confirmed: all-sixteen-gait-phases-reached, balanced-distance, moves-left, moves-right")
