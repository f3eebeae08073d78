# The loading run on the nest-dev bundle against the development service's loading scenario. It reads
# frames within a quarter second and a transfer cancelled after 0.1 s, so it runs alone.
set(loading_checks ${CMAKE_CURRENT_LIST_DIR}/loading_checks.py)
set(loading_args --nest-smoke @RESULT_DIR@ --nest-loading-fixture @SERVICE_DIR@/fixtures/loading.json)
pebbo_add_bundle_test(bundle_checks_nest_loading BUNDLE nest-dev NEST_SERVICE loading TIMEOUT 240 SERIAL
    LABEL checks-nest ARGS ${loading_args}
    CHECK "${loading_checks} loading \"$PEBBO_RESULT_DIR\" \"$PEBBO_SERVICE_DIR\"")
# The redirect's target asked for once before the run: the log says so, and only that check is false.
pebbo_add_bundle_test(bundle_checks_nest_loading_redirect_asked BUNDLE nest-dev NEST_SERVICE loading TIMEOUT 240
    SERIAL LABEL checks-nest ARGS ${loading_args}
    PREPARE "${loading_checks} ask-redirect-target \"$PEBBO_SERVICE_DIR\""
    CHECK "${loading_checks} redirect-asked \"$PEBBO_RESULT_DIR\" \"$PEBBO_SERVICE_DIR\"")
# No download fixture: the downloads are skipped, nothing stops early, and the run does not pass.
pebbo_add_bundle_test(bundle_checks_nest_loading_no_download_fixture BUNDLE nest-dev NEST_SERVICE loading
    TIMEOUT 240 SERIAL LABEL checks-nest ARGS ${loading_args}
    PREPARE "${loading_checks} remove-download-fixture \"$PEBBO_SERVICE_DIR\""
    CHECK "${loading_checks} no-download-fixture \"$PEBBO_RESULT_DIR\" \"$PEBBO_SERVICE_DIR\"")
