# The integration run on the nest-dev bundle against the development service's integration accounts.
# Every case: no fixture token in the result folder, the program's output or the service's log.
set(integration_checks ${CMAKE_CURRENT_SOURCE_DIR}/integration_checks.py)
pebbo_add_bundle_test(bundle_checks_nest_integration BUNDLE nest-dev NEST_SERVICE integration TIMEOUT 300 SERIAL
    LABEL checks-nest
    ARGS --nest-smoke @RESULT_DIR@ --nest-fixture @SERVICE_DIR@/fixtures/integration.json
    CHECK "${integration_checks} integration \"$PEBBO_RESULT_DIR\" \"$PEBBO_SERVICE_DIR\"")
# The first pet's letter read on the service beforehand: both letter checks false, the run goes on.
pebbo_add_bundle_test(bundle_checks_nest_integration_letter_read BUNDLE nest-dev NEST_SERVICE integration TIMEOUT 300
    SERIAL LABEL checks-nest
    PREPARE "${integration_checks} read-letter \"$PEBBO_SERVICE_DIR\""
    ARGS --nest-smoke @RESULT_DIR@ --nest-fixture @SERVICE_DIR@/fixtures/integration.json
    CHECK "${integration_checks} letter-read \"$PEBBO_RESULT_DIR\" \"$PEBBO_SERVICE_DIR\"")
# The owner's token where the friend's belongs: the visit request is refused and the run stops early.
pebbo_add_bundle_test(bundle_checks_nest_integration_owner_as_friend BUNDLE nest-dev NEST_SERVICE integration
    TIMEOUT 300 SERIAL LABEL checks-nest
    PREPARE "${integration_checks} owner-as-friend-fixture \"$PEBBO_SERVICE_DIR\""
    ARGS --nest-smoke @RESULT_DIR@ --nest-fixture @SERVICE_DIR@/fixtures/owner-as-friend.json
    CHECK "${integration_checks} owner-as-friend \"$PEBBO_RESULT_DIR\" \"$PEBBO_SERVICE_DIR\"")
