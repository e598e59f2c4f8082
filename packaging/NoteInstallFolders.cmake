# Runs first in the install: notes the folders it is about to make (those
# it puts files in, and those above them, that do not exist yet) in
# install_folders.txt beside install_manifest.txt (with a component:
# install_folders_<component>.txt), deepest first, added to what earlier
# installs noted. The uninstall steps remove the ones that are empty once
# the installed files are gone.
# Set before: TAVLORA_INSTALL_FOLDERS (relative to the prefix, or absolute),
# TAVLORA_RESOURCES and TAVLORA_RESOURCES_DESTINATION (the folder installed
# whole, and where), TAVLORA_FOLDER_NOTES (the list's path without ".txt").
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(destinations "")
foreach(folder IN LISTS TAVLORA_INSTALL_FOLDERS)
    if(IS_ABSOLUTE "${folder}")
        list(APPEND destinations "$ENV{DESTDIR}${folder}")
    else()
        list(APPEND destinations "${prefix}/${folder}")
    endif()
endforeach()
file(GLOB_RECURSE resources LIST_DIRECTORIES true RELATIVE "${TAVLORA_RESOURCES}" "${TAVLORA_RESOURCES}/*")
foreach(resource IN LISTS resources)
    if(IS_DIRECTORY "${TAVLORA_RESOURCES}/${resource}")
        list(APPEND destinations "${prefix}/${TAVLORA_RESOURCES_DESTINATION}/${resource}")
    endif()
endforeach()

set(notes "${TAVLORA_FOLDER_NOTES}.txt")
if(CMAKE_INSTALL_COMPONENT)
    set(notes "${TAVLORA_FOLDER_NOTES}_${CMAKE_INSTALL_COMPONENT}.txt")
endif()
set(made "")
if(EXISTS "${notes}")
    file(STRINGS "${notes}" made)
endif()
foreach(folder IN LISTS destinations)
    cmake_path(NORMAL_PATH folder)
    string(REGEX REPLACE "(.)/$" "\\1" folder "${folder}")
    while(NOT folder STREQUAL "" AND NOT IS_DIRECTORY "${folder}")
        list(APPEND made "${folder}")
        cmake_path(GET folder PARENT_PATH folder)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
# A folder sorts before every folder inside it: the other way round, each
# comes after what it holds.
list(SORT made ORDER DESCENDING)
list(JOIN made "\n" text)
if(NOT text STREQUAL "")
    string(APPEND text "\n")
endif()
file(WRITE "${notes}" "${text}")
