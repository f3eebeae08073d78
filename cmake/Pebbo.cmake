# Build helpers shared by every module, tool and test folder.

set(PEBBO_BUNDLES_DIR ${CMAKE_BINARY_DIR}/bundles)
set(PEBBO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${PEBBO_GENERATED_DIR})

# Precompiles the headers nearly every file includes; per target, because the Qt modules a target
# links change the defines a precompiled header must match.
function(pebbo_precompile target)
    set(headers <memory> <optional> <vector> <functional> <QObject> <QString> <QByteArray> <QList>
                <QHash> <QJsonDocument> <QJsonObject> <QJsonArray> <QJsonValue>)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(libs AND ("Qt6::Gui" IN_LIST libs OR "Qt6::Widgets" IN_LIST libs))
        list(APPEND headers <QImage> <QPainter>)
    endif()
    if(libs AND "Qt6::Widgets" IN_LIST libs)
        list(APPEND headers <QWidget>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# pebbo_add_library(<target> SOURCES ... LIBS ...): one static library per src/ folder.
function(pebbo_add_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        # A folder whose first files are still to come.
        set(ARG_SOURCES ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PEBBO_GENERATED_DIR}/include)
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    pebbo_precompile(${target})
endfunction()

# pebbo_add_test(<name> LABEL <label> SOURCES ... LIBS ... [ENVIRONMENT ...] [SERIAL]):
# a GoogleTest executable whose cases CTest discovers one by one. Widget tests run offscreen.
function(pebbo_add_test name)
    cmake_parse_arguments(ARG "SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(NOT ARG_SOURCES)
        return()
    endif()
    # CTest's discovered tests take a single ENVIRONMENT entry, so the binary sets its own variables
    # before main() instead; a variable already set by the caller wins.
    set(environment "QT_QPA_PLATFORM=offscreen" "QTWEBENGINE_DISABLE_SANDBOX=1" ${ARG_ENVIRONMENT})
    set(setters "")
    foreach(entry IN LISTS environment)
        string(REGEX MATCH "^([^=]+)=(.*)$" _ "${entry}")
        string(APPEND setters "    setenv(\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\", 0);\n")
    endforeach()
    set(environment_source ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp)
    file(GENERATE OUTPUT ${environment_source} CONTENT
         "#include <cstdlib>\nnamespace {\nconst int environmentSet = [] {\n${setters}    return 0;\n}();\n}\n")
    add_executable(${name} ${ARG_SOURCES} ${environment_source})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} pebbo_test_main)
    pebbo_precompile(${name})
    set_source_files_properties(${environment_source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    set(properties LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_SERIAL)
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# pebbo_add_bundle_test(<name> BUNDLE <variant> [ARGS ...] [TIMEOUT s] [EXPECT_EXIT n] [RUNNING s]
#                       [COMPOSITOR] [SERIAL] [CHECK <command ...>] [LABEL l]
#                       [NEST_SERVICE <scenario>] [NEST_SERVICE_ARGS <flags ...>] [PREPARE <command>]):
# runs a bundle under Xvfb with a time-out and checks its exit status. RUNNING s asserts the program
# is still alive after s seconds and then ends it with SIGTERM (it must exit 0). CHECK runs a command
# afterwards with PEBBO_RESULT_DIR set to a fresh folder that ARGS may name as @RESULT_DIR@.
# NEST_SERVICE starts the development nest service with that scenario (and NEST_SERVICE_ARGS) on a free
# port, runs a copy of the bundle keyed to it, and stops it at the end; ARGS may name its output folder
# as @SERVICE_DIR@. PREPARE runs once the service's fixtures and the keyed copy exist, before the program.
# CHECK and PREPARE see PEBBO_SERVICE_DIR and PEBBO_BUNDLE_COPY.
function(pebbo_add_bundle_test name)
    cmake_parse_arguments(ARG "COMPOSITOR;SERIAL" "BUNDLE;TIMEOUT;EXPECT_EXIT;RUNNING;LABEL;SCREEN;NEST_SERVICE;PREPARE"
                          "ARGS;CHECK;NEST_SERVICE_ARGS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(NOT DEFINED ARG_EXPECT_EXIT)
        set(ARG_EXPECT_EXIT 0)
    endif()
    if(NOT ARG_LABEL)
        set(ARG_LABEL bundle)
    endif()
    set(opts --bundle ${PEBBO_BUNDLES_DIR}/${ARG_BUNDLE} --timeout ${ARG_TIMEOUT}
             --expect-exit ${ARG_EXPECT_EXIT} --work ${CMAKE_BINARY_DIR}/bundle-tests/${name})
    if(ARG_RUNNING)
        list(APPEND opts --running ${ARG_RUNNING})
    endif()
    if(ARG_COMPOSITOR)
        list(APPEND opts --compositor)
    endif()
    if(ARG_SCREEN)
        list(APPEND opts --screen ${ARG_SCREEN})
    endif()
    if(ARG_CHECK)
        list(APPEND opts --check "${ARG_CHECK}")
    endif()
    if(ARG_NEST_SERVICE)
        list(APPEND opts --nest-service ${ARG_NEST_SERVICE} --service-binary $<TARGET_FILE:pebbo-nest-service>)
        if(ARG_NEST_SERVICE_ARGS)
            list(JOIN ARG_NEST_SERVICE_ARGS " " service_args)
            list(APPEND opts --nest-service-args "${service_args}")
        endif()
    endif()
    if(ARG_PREPARE)
        list(APPEND opts --prepare "${ARG_PREPARE}")
    endif()
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/support/run_bundle.sh ${opts} -- ${ARG_ARGS})
    math(EXPR outer "${ARG_TIMEOUT} + 30")
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${outer}
                         ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1")
    if(ARG_SERIAL)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
endfunction()

# pebbo_bundle_resource(<name> FROM <path> [VARIANTS ...] [DEPENDS target...]):
# makes <bundle>/Resources/<name> a link to <path> (a file or folder, generated or hand-written)
# in the named variants, or in every variant when none is named.
function(pebbo_bundle_resource name)
    cmake_parse_arguments(ARG "" "FROM" "VARIANTS;DEPENDS" ${ARGN})
    set_property(GLOBAL APPEND PROPERTY PEBBO_RESOURCES "${name}|${ARG_FROM}|${ARG_VARIANTS}")
    if(ARG_DEPENDS)
        set_property(GLOBAL APPEND PROPERTY PEBBO_RESOURCE_DEPENDS ${ARG_DEPENDS})
    endif()
endfunction()

# Lays out build/bundles/<variant>/{Info.json,bin/pebbo-pet,Resources/} for each variant. The
# executable is copied, not linked, because it finds its bundle from its own resolved path.
function(pebbo_make_bundles)
    get_property(resources GLOBAL PROPERTY PEBBO_RESOURCES)
    get_property(resource_depends GLOBAL PROPERTY PEBBO_RESOURCE_DEPENDS)
    set(all_outputs)
    foreach(variant IN LISTS ARGN)
        set(dir ${PEBBO_BUNDLES_DIR}/${variant})
        set(PEBBO_VERSION ${PROJECT_VERSION})
        configure_file(${PROJECT_SOURCE_DIR}/resources/info/${variant}.json ${dir}/Info.json @ONLY)
        set(commands COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/bin ${dir}/Resources
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:pebbo-pet> ${dir}/bin/pebbo-pet)
        foreach(entry IN LISTS resources)
            string(REPLACE "|" ";" parts "${entry}")
            list(GET parts 0 name)
            list(GET parts 1 from)
            list(LENGTH parts count)
            set(variants)
            if(count GREATER 2)
                list(SUBLIST parts 2 -1 variants)
            endif()
            if(NOT variants OR variant IN_LIST variants)
                get_filename_component(parent ${dir}/Resources/${name} DIRECTORY)
                list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${parent}
                                     COMMAND ${CMAKE_COMMAND} -E create_symlink ${from} ${dir}/Resources/${name})
            endif()
        endforeach()
        add_custom_command(OUTPUT ${dir}/bin/pebbo-pet ${commands}
                           DEPENDS pebbo-pet ${dir}/Info.json ${resource_depends}
                           COMMENT "Bundle ${variant}" VERBATIM)
        list(APPEND all_outputs ${dir}/bin/pebbo-pet)
    endforeach()
    add_custom_target(bundles ALL DEPENDS ${all_outputs})
endfunction()
