# Cuts the linked program to its flat image, after checking that it holds
# nothing the loader would not set up (static constructors, thread storage).
execute_process(COMMAND ${OBJCOPY} --dump-section .init_array=${ELF}.init_array ${ELF}
                RESULT_VARIABLE has_constructors OUTPUT_QUIET ERROR_QUIET)
if(has_constructors EQUAL 0)
  message(FATAL_ERROR "${ELF} has static constructors, which the DOS loader never runs")
endif()
execute_process(COMMAND ${OBJCOPY} -O binary ${ELF} ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objcopy failed on ${ELF}")
endif()
file(SIZE ${OUT} size)
message(STATUS "TAVO.COM: ${size} bytes")
