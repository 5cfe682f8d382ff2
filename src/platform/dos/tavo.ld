/* The DOS program, an MZ .EXE that runs as a .COM does. Its image is linked
   at offset 100h of the PSP's segment; the header, in the 32 bytes before it,
   asks DOS to start it with CS and SS on the PSP (FFF0h from the load
   segment, which lies 10h paragraphs above the PSP) and IP 100h, so that
   offsets are those of the link and nothing is relocated.

   Real mode reaches the first 64 KB only: the loader's real-mode code and
   data and the real-mode stack come first. The rest of the image (the
   protected-mode code, its data), the zeroed data and the protected-mode
   stack may lie anywhere above, in conventional memory. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)

__header_bytes = 0x20;
__image_bytes = __image_end - 0x100;
__file_bytes = __header_bytes + __image_bytes;
/* Paragraphs beyond the loaded image: the zeroed data and the stacks. */
__extra_paragraphs = __paragraphs - 0x10 - (__image_bytes + 15) / 16;

SECTIONS
{
    .exe_header 0x100 - __header_bytes : {
        SHORT(0x5A4D)                          /* "MZ" */
        SHORT(__file_bytes % 512)              /* bytes in the last page, 0: all 512 */
        SHORT((__file_bytes + 511) / 512)      /* pages of 512 bytes, the last one partly */
        SHORT(0)                               /* relocations */
        SHORT(__header_bytes / 16)             /* header paragraphs */
        SHORT(__extra_paragraphs)              /* minimum allocation */
        SHORT(__extra_paragraphs)              /* maximum allocation */
        SHORT(0xFFF0)                          /* SS, from the load segment */
        SHORT(rm_stack_top)                    /* SP */
        SHORT(0)                               /* checksum, unused */
        SHORT(0x100)                           /* IP */
        SHORT(0xFFF0)                          /* CS, from the load segment */
        SHORT(0x1C)                            /* relocation table, empty */
        SHORT(0)                               /* overlay */
        LONG(0)
    }
    . = 0x100;
    .boot : {
        *(.text.boot)
        *(.data.boot)
        . = ALIGN(16);
        . += 2048;
        rm_stack_top = .;
    }
    __real_mode_end = .;
    .text : { *(.text .text.*) }
    .rodata : { *(.rodata .rodata.* .data.rel.ro .data.rel.ro.*) }
    .data : { *(.data .data.*) }
    __image_end = .;
    .bss (NOLOAD) : {
        . = ALIGN(16);
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        . += 32768;
        pm_stack_top = .;
        __bss_end = .;
    }
    __paragraphs = (. + 15) / 16;
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame) *(.llvm_addrsig) }
}
ASSERT(SIZEOF(.exe_header) == __header_bytes, "the EXE header must end where the image begins")
ASSERT(__real_mode_end <= 0xFFF0, "the loader's real-mode part and its stack must lie in the first 64 KB")
/* Conventional memory ends at A0000h, and DOS itself lies below the program. */
ASSERT(__paragraphs <= 0x9000, "the program no longer fits conventional memory")
