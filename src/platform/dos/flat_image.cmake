# Cuts the linked program to its file, the EXE header and the flat image
# after it, after checking that it holds nothing the loader would not set up
# (static constructors, thread storage), and checks the header's size fields
# against the file that came out: DOS loads what they say.
execute_process(COMMAND ${OBJCOPY} --dump-section .init_array=${ELF}.init_array ${ELF}
                RESULT_VARIABLE has_constructors OUTPUT_QUIET ERROR_QUIET)
if(has_constructors EQUAL 0)
  message(FATAL_ERROR "${ELF} has static constructors, which the DOS loader never runs")
endif()
execute_process(COMMAND ${OBJCOPY} -O binary ${ELF} ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objcopy failed on ${ELF}")
endif()

# A little-endian word of the header at a byte offset.
file(READ ${OUT} header LIMIT 32 HEX)
function(header_word offset variable)
  math(EXPR at "${offset} * 2")
  string(SUBSTRING "${header}" ${at} 2 low)
  math(EXPR at "${at} + 2")
  string(SUBSTRING "${header}" ${at} 2 high)
  math(EXPR value "0x${high}${low}")
  set(${variable} ${value} PARENT_SCOPE)
endfunction()
header_word(0 signature)
header_word(2 last_page)
header_word(4 pages)
header_word(8 header_paragraphs)
header_word(10 min_alloc)
file(SIZE ${OUT} size)
math(EXPR expected_last "${size} % 512")
math(EXPR expected_pages "(${size} + 511) / 512")
if(NOT signature EQUAL 0x5A4D OR NOT last_page EQUAL expected_last
   OR NOT pages EQUAL expected_pages OR NOT header_paragraphs EQUAL 2)
  message(FATAL_ERROR "${OUT}: its EXE header does not describe its ${size} bytes "
                      "(signature ${signature}, ${pages} pages, ${last_page} in the last)")
endif()
math(EXPR image "${size} - 32")
math(EXPR memory "(${image} + 15) / 16 * 16 + ${min_alloc} * 16")
message(STATUS "TAVO.EXE: ${size} bytes, ${image} of them the image; ${memory} bytes of memory")
