# Runs the instrument synthesiser into a scratch folder and checks that each bank image equals
# the one the build wrote, byte for byte.
file(REMOVE_RECURSE ${OUTDIR})
file(MAKE_DIRECTORY ${OUTDIR})
execute_process(COMMAND ${TOOL} ${OUTDIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed with ${rc}")
endif()
foreach(f bank0.gus bank1.gus bank2.gus)
    if(NOT EXISTS ${BUILT}/${f})
        message(FATAL_ERROR "${BUILT}/${f} is missing; build the `banks` target")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTDIR}/${f} ${BUILT}/${f}
                    RESULT_VARIABLE same)
    if(NOT same EQUAL 0)
        message(FATAL_ERROR "${f} differs between two runs of the synthesiser")
    endif()
    message(STATUS "${f}: the same bytes on a second run")
endforeach()
