/* The DOS program: a .COM image at offset 100h of its PSP segment, then its
   zeroed data, the real-mode stack (inside the first 64 KB, where real mode
   reaches it) and the protected-mode stack. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)
SECTIONS
{
    . = 0x100;
    .text : { *(.text.boot) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.* .data.rel.ro .data.rel.ro.*) }
    .data : { *(.data .data.*) }
    __image_end = .;
    .bss (NOLOAD) : {
        . = ALIGN(16);
        . += 2048;
        rm_stack_top = .;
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
ASSERT(__image_end <= 0x10000, "the program no longer fits a .COM file")
ASSERT(rm_stack_top <= 0xFFF0, "the real-mode stack must lie in the first 64 KB")
