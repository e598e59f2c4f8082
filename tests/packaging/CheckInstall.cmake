# Installs the build into a fresh folder and checks that the desktop
# integration lands where desktops and udev look for it, and that the
# README's uninstall steps take away every file and every folder the
# install made, and nothing else.
# -DBUILD_DIR=... -DPREFIX=... -DVALIDATE=desktop-file-validate -DREADME=...
# Installed as one component, so the build's own install_manifest.txt and
# install_folders.txt (a real install's) stay as they are.
file(REMOVE_RECURSE "${PREFIX}")
# What was there before: an empty folder the install puts files in, and
# another program's file beside ours.
file(MAKE_DIRECTORY "${PREFIX}/bin")
file(WRITE "${PREFIX}/share/applications/other.desktop" "")
# Twice, as over an earlier install.
foreach(round 1 2)
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --component Unspecified
                    RESULT_VARIABLE result OUTPUT_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "cmake --install failed: ${result}")
    endif()
endforeach()
set(expected
    bin/tavlora
    bin/tavlora-json-field
    bin/tavlora-shortcuts
    share/applications/tavlora.desktop
    share/icons/hicolor/scalable/apps/tavlora.svg
    lib/udev/rules.d/70-tavlora-xeneon-edge.rules
    share/tavlora/packaging/70-tavlora-xeneon-edge.rules)
foreach(size 16 22 24 32 48 64 128 256)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/tavlora.png)
endforeach()
foreach(path IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
execute_process(COMMAND "${VALIDATE}" "${PREFIX}/share/applications/tavlora.desktop" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed desktop entry is not valid")
endif()

# The README's uninstall commands that take the install away, without sudo,
# on this component's lists.
file(READ "${README}" readme)
string(FIND "${readme}" "Then remove what the\ninstall wrote" at)
string(SUBSTRING "${readme}" ${at} -1 readme)
string(REGEX MATCH "```sh\n([^`]*)```" found "${readme}")
string(REGEX MATCHALL "sudo xargs[^\n]*" commands "${CMAKE_MATCH_1}")
list(LENGTH commands count)
if(count EQUAL 0)
    message(FATAL_ERROR "the README's uninstall steps were not found: ${commands}")
endif()
foreach(command IN LISTS commands)
    string(REGEX REPLACE "^sudo " "" command "${command}")
    string(REGEX REPLACE "build/(install_[a-z]+)\\.txt" "\\1_Unspecified.txt" command "${command}")
    execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY "${BUILD_DIR}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the uninstall step failed (${result}): ${command}")
    endif()
endforeach()
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT left)
if(NOT left STREQUAL "bin;share;share/applications;share/applications/other.desktop")
    message(FATAL_ERROR "the uninstall steps left: ${left}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
