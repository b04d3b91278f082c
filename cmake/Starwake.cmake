# Helpers shared by the subsystem, tool and test folders.

# starwake_system_sources(VAR DIR [POSIX_ONLY file...])
# The .cpp files of DIR that this system builds: NAME_windows.cpp only for Windows, and
# NAME_posix.cpp, NAME_x11.cpp and the POSIX_ONLY files everywhere else.
function(starwake_system_sources var dir)
    cmake_parse_arguments(ARG "" "" "POSIX_ONLY" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "_(posix|x11)\\.cpp$")
        foreach(file IN LISTS ARG_POSIX_ONLY)
            list(REMOVE_ITEM sources ${dir}/${file})
        endforeach()
    else()
        list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
    endif()
    set(${var} ${sources} PARENT_SCOPE)
endfunction()

# starwake_library(NAME [DEPS lib...] [SYSTEM_DEPS target...] [POSIX_ONLY file...])
# One static library per subsystem folder, from every .cpp in it that this system builds (see
# starwake_system_sources; sub-folders excluded) except main.cpp and web_main.cpp, which hold
# the entry points of the program and of the page.
function(starwake_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;SYSTEM_DEPS;POSIX_ONLY" ${ARGN})
    starwake_system_sources(sources ${CMAKE_CURRENT_SOURCE_DIR} POSIX_ONLY ${ARG_POSIX_ONLY})
    list(FILTER sources EXCLUDE REGEX "/(web_)?main\\.cpp$")
    add_library(starwake_${name} STATIC ${sources})
    target_include_directories(starwake_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(starwake_${name} PRIVATE ${STARWAKE_WARNINGS})
    foreach(dep IN LISTS ARG_DEPS)
        target_link_libraries(starwake_${name} PUBLIC starwake_${dep})
    endforeach()
    if(ARG_SYSTEM_DEPS)
        target_link_libraries(starwake_${name} PUBLIC ${ARG_SYSTEM_DEPS})
    endif()
endfunction()

# starwake_tool(NAME OUTPUTS file... [SOURCES extra...] [LIBS target...])
# A deterministic generator of checked-in data files. It is run as `tool_NAME OUTDIR` and writes
# each OUTPUT into OUTDIR. `make data` runs it into data/; a test runs it into the build folder and
# compares every output byte for byte with the checked-in file.
function(starwake_tool name)
    cmake_parse_arguments(ARG "" "" "OUTPUTS;SOURCES;LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(tool_${name} ${sources} ${ARG_SOURCES})
    target_compile_options(tool_${name} PRIVATE ${STARWAKE_WARNINGS})
    # Pieces shared between tools live in tools/common/; the stored layouts that a tool shares
    # with the program are header-only in src/ (render/model_format.h, music/song_format.h).
    target_include_directories(tool_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools
                                                    ${PROJECT_SOURCE_DIR}/src)
    if(ARG_LIBS)
        target_link_libraries(tool_${name} PRIVATE ${ARG_LIBS})
    endif()
    set(outputs)
    foreach(out IN LISTS ARG_OUTPUTS)
        list(APPEND outputs ${PROJECT_SOURCE_DIR}/data/${out})
    endforeach()
    add_custom_target(
        data_${name}
        COMMAND tool_${name} ${PROJECT_SOURCE_DIR}/data
        DEPENDS tool_${name}
        COMMENT "Regenerating ${ARG_OUTPUTS} in data/"
        VERBATIM)
    add_dependencies(data data_${name})
    if(STARWAKE_TESTS)
        set(regen ${CMAKE_BINARY_DIR}/regenerated/${name})
        add_test(
            NAME DataRegenerates.${name}
            COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:tool_${name}> -DOUTDIR=${regen}
                    -DDATADIR=${PROJECT_SOURCE_DIR}/data "-DFILES=${ARG_OUTPUTS}" -P
                    ${PROJECT_SOURCE_DIR}/cmake/CompareRegenerated.cmake)
    endif()
endfunction()
