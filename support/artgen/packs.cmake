# The second generator step: pet packs for the development nest service, the fetch art with the fetch
# demo's signed pack, and the gait review files of the preview tools. It reads the dogs pebbo-artgen drew.

add_library(pebbo_artgen_packs STATIC
    ${CMAKE_CURRENT_LIST_DIR}/cat_rig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fetch_art.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gait_sheets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pack_writer.cpp)
target_link_libraries(pebbo_artgen_packs PUBLIC pebbo_artgen pebbo_core PkgConfig::sodium Qt6::Concurrent)

add_executable(pebbo-artgen-packs ${CMAKE_CURRENT_LIST_DIR}/packs_main.cpp)
target_link_libraries(pebbo-artgen-packs PRIVATE pebbo_artgen_packs Qt6::Concurrent)

set(PEBBO_FETCH_ART_DIR ${PEBBO_GENERATED_DIR}/fetch-art)
set(PEBBO_NEST_PACKS_DIR ${PEBBO_GENERATED_DIR}/nest-packs)
set(PEBBO_GAIT_ART_DIR ${PEBBO_GENERATED_DIR}/gait-art)
set(fetch_header ${PEBBO_GENERATED_DIR}/include/artgen/fetch_digests.h)
set(packs_stamp ${PEBBO_GENERATED_DIR}/artgen-packs.stamp)

add_custom_command(
    OUTPUT ${packs_stamp} ${fetch_header}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:pebbo-artgen-packs> --art ${PEBBO_ART_DIR} --fetch ${PEBBO_FETCH_ART_DIR}
            --packs ${PEBBO_NEST_PACKS_DIR} --gait ${PEBBO_GAIT_ART_DIR} --header ${fetch_header}
            --contact ${PEBBO_GENERATED_DIR}/art-review
    COMMAND ${CMAKE_COMMAND} -E touch ${packs_stamp}
    DEPENDS pebbo-artgen-packs ${art_outputs}
    COMMENT "Writing pet packs, fetch art and gait sheets"
    VERBATIM)
add_custom_target(pebbo_art_packs ALL DEPENDS ${packs_stamp} ${fetch_header})

# Link this to include "artgen/fetch_digests.h".
add_library(pebbo_fetch_digests INTERFACE)
target_include_directories(pebbo_fetch_digests INTERFACE ${PEBBO_GENERATED_DIR}/include)
add_dependencies(pebbo_fetch_digests pebbo_art_packs)

pebbo_bundle_resource(Fetch FROM ${PEBBO_FETCH_ART_DIR}/Fetch DEPENDS pebbo_art_packs)
foreach(resource DesktopGait GaitCandidate local-review.json)
    pebbo_bundle_resource(${resource} FROM ${PEBBO_GAIT_ART_DIR}/${resource} VARIANTS nest-preview-hub
                          DEPENDS pebbo_art_packs)
endforeach()

set(PEBBO_FETCH_ART_DIR ${PEBBO_FETCH_ART_DIR} PARENT_SCOPE)
set(PEBBO_NEST_PACKS_DIR ${PEBBO_NEST_PACKS_DIR} PARENT_SCOPE)
set(PEBBO_GAIT_ART_DIR ${PEBBO_GAIT_ART_DIR} PARENT_SCOPE)
