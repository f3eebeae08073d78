# The integration run on the nest-dev bundle against the development service's integration accounts.
# Every case: no fixture token in the result folder, the program's output or the service's log.
set(integration_checks ${CMAKE_CURRENT_SOURCE_DIR}/integration_checks.py)
pebbo_add_bundle_test(bundle_checks_nest_integration BUNDLE nest-dev NEST_SERVICE integration TIMEOUT 300 SERIAL
    LABEL checks-nest
    ARGS --nest-smoke @RESULT_DIR@ --nest-fixture @SERVICE_DIR@/fixtures/integration.json
    CHECK "${integration_checks} integration \"$PEBBO_RESULT_DIR\" \"$PEBBO_SERVICE_DIR\"")
