# Helpers shared by the subsystem, tool and test folders.

# starwake_library(NAME [DEPS lib...] [SYSTEM_DEPS target...])
# One static library per subsystem folder, from every .cpp in it (sub-folders excluded) except
# main.cpp and web_main.cpp, which hold the entry points of the program and of the page.
function(starwake_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;SYSTEM_DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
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
