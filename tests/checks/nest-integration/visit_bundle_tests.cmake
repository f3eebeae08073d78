# The visit run on the nest-dev bundle against the development service's "visit" scenario. Every case: a
# private result file with sorted keys, and no fixture token in the result folder, the program's output or
# the service's log.
set(visit_checks ${CMAKE_CURRENT_SOURCE_DIR}/visit_checks.py)
pebbo_add_bundle_test(bundle_checks_nest_visit BUNDLE nest-dev NEST_SERVICE visit TIMEOUT 360 SERIAL
    LABEL checks-nest
    ARGS --nest-smoke @RESULT_DIR@ --nest-visit-fixture @SERVICE_DIR@/fixtures/visit.json
    CHECK "${visit_checks} visit \"$PEBBO_RESULT_DIR\" \"$PEBBO_SERVICE_DIR\"")
# The service refuses the owner's travel phrases: the desktop acceptance fails, its alert answers itself,
# the pets never leave, and the run stops early on the host's side instead of waiting for anyone.
pebbo_add_bundle_test(bundle_checks_nest_visit_refused_phrases BUNDLE nest-dev NEST_SERVICE visit TIMEOUT 360 SERIAL
    LABEL checks-nest
    NEST_SERVICE_ARGS --refuse POST:/api/nest/speech:403
    ARGS --nest-smoke @RESULT_DIR@ --nest-visit-fixture @SERVICE_DIR@/fixtures/visit.json
    CHECK "${visit_checks} refused-phrases \"$PEBBO_RESULT_DIR\" \"$PEBBO_SERVICE_DIR\"")
