# Sources are found by folder, so that adding a file edits no list.

# The folders below `root`, relative to it, that hold a file matching `pattern`.
function(tarn_source_folders result root pattern)
    file(GLOB_RECURSE folders CONFIGURE_DEPENDS RELATIVE "${root}" "${root}/${pattern}")
    list(TRANSFORM folders REPLACE "/[^/]*$" "")
    list(REMOVE_DUPLICATES folders)
    set(${result} ${folders} PARENT_SCOPE)
endfunction()

# The sources directly in `folder`. A file named *_windows.cpp or *_posix.cpp belongs to that system alone.
function(tarn_folder_sources result folder)
    file(GLOB sources CONFIGURE_DEPENDS "${folder}/*.cpp")
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "[/_]posix\\.cpp$")
    else()
        list(FILTER sources EXCLUDE REGEX "[/_]windows\\.cpp$")
    endif()
    set(${result} ${sources} PARENT_SCOPE)
endfunction()
