# `make run` builds the program and its helper programs, and no test: reads
# the targets of the Makefile's run recipe, configures a fresh tree as the
# Makefile does, and walks each target's dependencies in CMake's own graph.
# -DSOURCE_DIR=... -DWORK_DIR=...
cmake_minimum_required(VERSION 3.25)
file(READ "${SOURCE_DIR}/Makefile" makefile)
# The recipe: the tab-indented lines after "run:".
string(REGEX MATCH "\nrun:[^\n]*\n(\t[^\n]*\n)+" recipe "${makefile}")
string(REGEX MATCH "--target ([^\n]+)" named "${recipe}")
if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "the Makefile's run recipe names no --target:${recipe}")
endif()
separate_arguments(targets UNIX_COMMAND "${CMAKE_MATCH_1}")

# The programs an install puts in bin/: all of them must be built.
file(READ "${SOURCE_DIR}/src/CMakeLists.txt" lists)
string(REGEX MATCH "install\\(TARGETS ([^)]+) RUNTIME" installed "${lists}")
separate_arguments(programs UNIX_COMMAND "${CMAKE_MATCH_1}")

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
                        "--graphviz=${WORK_DIR}/graph/targets.dot"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring failed: ${result}")
endif()
set(built)
foreach(target IN LISTS targets)
    if(NOT EXISTS "${WORK_DIR}/graph/targets.dot.${target}")
        message(FATAL_ERROR "no target ${target}")
    endif()
    file(STRINGS "${WORK_DIR}/graph/targets.dot.${target}" nodes REGEX "label = \"")
    foreach(node IN LISTS nodes)
        string(REGEX MATCH "label = \"([^\"]+)\"" label "${node}")
        list(APPEND built "${CMAKE_MATCH_1}")
    endforeach()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(name IN LISTS built)
    if(name MATCHES "[Tt]est")
        message(FATAL_ERROR "`make run` would build ${name}")
    endif()
endforeach()
foreach(program IN LISTS programs)
    if(NOT program IN_LIST built)
        message(FATAL_ERROR "`make run` would not build ${program}")
    endif()
endforeach()
