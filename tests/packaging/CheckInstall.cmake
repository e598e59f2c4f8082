# Installs the build into a fresh folder and checks that the desktop
# integration lands where desktops and udev look for it.
# -DBUILD_DIR=... -DPREFIX=... -DVALIDATE=desktop-file-validate
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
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
file(REMOVE_RECURSE "${PREFIX}")
