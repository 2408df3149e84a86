# Source lists are globbed so that a new file needs no edit of a shared list.
function(zk_glob_sources out_var)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${ARGN})
    list(SORT found)
    set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Libraries the product links: our Win32 layer on Linux, the system's DLLs on Windows.
function(zk_link_win32 target)
    if(ZK_WINDOWS)
        target_link_libraries(${target} PUBLIC advapi32 crypt32 wintrust winhttp msi shlwapi shell32 ntdll)
    else()
        target_link_libraries(${target} PUBLIC zkplatform)
    endif()
endfunction()

# A product executable: static on Windows, with the compatibility manifest so that version checks
# see the real Windows version.
function(zk_product_executable target)
    add_executable(${target} ${ARGN})
    if(ZK_WINDOWS)
        target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/windows/manifest.rc)
        target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    endif()
endfunction()
