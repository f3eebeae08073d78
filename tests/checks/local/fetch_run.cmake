# The fetch demo's check run on its real bundle: one scripted round on the real 60 Hz clock, so every run
# judges timing and runs alone.
set(fetch_check ${CMAKE_CURRENT_SOURCE_DIR}/check_fetch_run.py)

pebbo_add_bundle_test(bundle_checks_local_fetch BUNDLE fetch-demo TIMEOUT 120 LABEL checks-local SERIAL
    ARGS --fetch-checks @RESULT_DIR@
    CHECK "python3 ${fetch_check} \"$PEBBO_RESULT_DIR\"")
pebbo_add_bundle_test(bundle_checks_local_fetch_fling BUNDLE fetch-demo TIMEOUT 120 LABEL checks-local SERIAL
    ARGS --fetch-checks @RESULT_DIR@ --fetch-fling --fetch-timing-only
    CHECK "python3 ${fetch_check} \"$PEBBO_RESULT_DIR\" --fling --timing-only")
pebbo_add_bundle_test(bundle_checks_local_fetch_fling_left BUNDLE fetch-demo TIMEOUT 120 LABEL checks-local SERIAL
    ARGS --fetch-checks @RESULT_DIR@ --fetch-fling --fetch-left
    CHECK "python3 ${fetch_check} \"$PEBBO_RESULT_DIR\" --fling --left")
pebbo_add_bundle_test(bundle_checks_local_fetch_timing_only BUNDLE fetch-demo TIMEOUT 120 LABEL checks-local SERIAL
    ARGS --fetch-checks @RESULT_DIR@ --fetch-timing-only
    CHECK "python3 ${fetch_check} \"$PEBBO_RESULT_DIR\" --timing-only")

# A screen whose visible frame is too low for a round: the run ends at once and says why.
pebbo_add_bundle_test(bundle_checks_local_fetch_no_round BUNDLE fetch-demo TIMEOUT 60 LABEL checks-local
    SCREEN 800x390 ARGS --fetch-checks @RESULT_DIR@
    CHECK "python3 ${fetch_check} \"$PEBBO_RESULT_DIR\" --expect-no-round")

# Changed copies of the bundle: without the ball nothing loads; with the social key exactly that check fails.
foreach(change IN ITEMS no-ball social)
    set(name bundle_checks_local_fetch_${change})
    string(REPLACE "-" "_" name ${name})
    add_test(NAME ${name}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/fetch_demo_copy.sh ${PEBBO_BUNDLES_DIR}/fetch-demo
                     ${CMAKE_BINARY_DIR}/bundle-tests/${name} ${PROJECT_SOURCE_DIR}/tests/support/run_bundle.sh
                     ${fetch_check} ${change})
    set_tests_properties(${name} PROPERTIES LABELS "checks-local;bundle" TIMEOUT 150 RUN_SERIAL TRUE)
endforeach()
