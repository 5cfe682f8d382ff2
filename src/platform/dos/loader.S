// The DOS program's loader: a real-mode start that switches a 386 to flat
// 32-bit protected mode, and the round trips back to real mode for every
// BIOS, DOS and EMS interrupt.
//
// The program is a .COM image linked at offset 100h of its PSP segment. All
// four descriptors are based at the PSP's linear address, so that the image
// needs no relocation: a pointer in protected mode is the same number as the
// offset in real mode, and a linear address L is the pointer L - base (the
// 4 GB limit lets that wrap below the base, down to the interrupt vectors).
//
//   08h  code, 32-bit, 4 GB        10h  data, 32-bit, 4 GB
//   18h  code, 16-bit, 64 KB       20h  data, 16-bit, 64 KB (real-mode limits)
//
// Two stacks: the real-mode stack lies in the image's first 64 KB, where a
// real-mode SS:SP can reach it; the protected-mode stack lies above. Each
// switch saves where the other mode goes on (pm_esp_saved, rm_ss_saved:
// rm_sp_saved) and the previous value on its own stack, so that the round
// trips nest: a BIOS call from protected mode may take a keyboard interrupt
// in real mode whose INT 15h hook calls back into protected mode.
//
// Interrupts:
// - During a real-mode call they are enabled and go to the real-mode vectors.
// - In protected mode every vector has a stub. The timer and keyboard
//   interrupts come on vectors 08h-0Fh, where the processor's own exceptions
//   are too; the master PIC's in-service register tells them apart. A hardware
//   interrupt is reflected: the same vector is called in real mode, with
//   interrupts disabled as the hardware would, and the stub returns after it.
// - Any other vector is a CPU exception: dos_crash restores the screen and
//   ends the program with a message.
// - The real-mode hooks (INT 15h AH=4Fh, INT 24h) call back into protected
//   mode with interrupts disabled. A callback must not make a real-mode call:
//   the real-mode register block is not re-entrant.

#define SEL_CODE32 0x08
#define SEL_DATA32 0x10
#define SEL_CODE16 0x18
#define SEL_DATA16 0x20

// ---------------------------------------------------------------------------
// Real-mode start
// ---------------------------------------------------------------------------
        .section .text.boot, "ax"
        .code16
        .globl _start
_start:
        cld
        // An 8086 keeps flag bits 12-15 set, a 286 in real mode keeps them clear.
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      .Lno_386
        or      $0xF000, %cx
        push    %cx
        popf
        pushf
        pop     %ax
        test    $0xF000, %ax
        jz      .Lno_386
        // Under a V86 monitor (EMM386, a Windows DOS box) the processor is
        // already in protected mode and a raw switch would fault.
        smsw    %ax
        test    $1, %al
        jnz     .Lin_v86

        // The memory block shrinks to the image, its bss and its stacks, so
        // that DOS has the rest for memory blocks and the command interpreter.
        mov     $__paragraphs, %bx
        mov     %cs, %ax
        mov     %ax, %es
        mov     $0x4A, %ah
        int     $0x21
        jc      .Lno_memory
        cli
        mov     $rm_stack_top, %sp
        sti

        // The descriptors' base: the PSP's linear address.
        xor     %eax, %eax
        mov     %cs, %ax
        mov     %ax, rm_seg
        mov     %ax, rm_far_call + 2
        mov     %ax, rm_far_reflect + 2
        mov     %ax, rm_far_callback + 2
        mov     %ax, rm_ss_saved
        movw    $rm_stack_top, rm_sp_saved
        shl     $4, %eax
        mov     %eax, image_base
        mov     $gdt + 8, %di
        mov     $4, %cx
1:      mov     %ax, 2(%di)
        mov     %eax, %ebx
        shr     $16, %ebx
        mov     %bl, 4(%di)
        mov     %bh, 7(%di)
        add     $8, %di
        loop    1b
        mov     %eax, %ebx
        add     $gdt, %ebx
        mov     %ebx, gdtr + 2
        add     $idt, %eax
        mov     %eax, pm_idtr + 2
        sidtl   rm_idtr

        cli
        lgdtl   gdtr
        mov     %cr0, %eax
        or      $1, %al
        mov     %eax, %cr0
        ljmpl   $SEL_CODE32, $.Lpm_start

.Lno_386:
        mov     $.Lmsg_no_386, %dx
        jmp     .Lrefuse
.Lin_v86:
        mov     $.Lmsg_v86, %dx
        jmp     .Lrefuse
.Lno_memory:
        mov     $.Lmsg_memory, %dx
.Lrefuse:
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C03, %ax
        int     $0x21

.Lmsg_no_386:
        .ascii  "tavo: needs a 386 or later processor\r\n$"
.Lmsg_v86:
        .ascii  "tavo: cannot run in virtual 8086 mode (EMM386, QEMM, a Windows DOS box);\r\n"
        .ascii  "start DOS without a memory manager that takes protected mode\r\n$"
.Lmsg_memory:
        .ascii  "tavo: not enough memory\r\n$"

// ---------------------------------------------------------------------------
// Real-mode halves of the round trips
// ---------------------------------------------------------------------------

// Leaves protected mode: the 16-bit data descriptors first, so that the
// segment caches hold real-mode limits. No stack is used: SS changes under
// it. The far jump that follows loads a real-mode CS.
.macro LEAVE_PROTECTED_MODE
        mov     $SEL_DATA16, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %fs
        mov     %ax, %gs
        mov     %ax, %ss
        mov     %cr0, %eax
        and     $0xFE, %al
        mov     %eax, %cr0
.endm

// Every data segment register, the stack's too, on the flat 32-bit data
// descriptor: what protected-mode code finds once it is entered.
.macro LOAD_FLAT_SELECTORS
        mov     $SEL_DATA32, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     %ax, %fs
        mov     %ax, %gs
        mov     %ax, %ss
.endm

// Back into protected mode; a far jump to 32-bit code follows.
.macro ENTER_PROTECTED_MODE
        lgdtl   %cs:gdtr
        lidtl   %cs:pm_idtr
        mov     %cr0, %eax
        or      $1, %al
        mov     %eax, %cr0
.endm

// dos_real_int: the interrupt with the registers of dos_regs, which it
// leaves there with the flags.
.Lrm_call16:
        LEAVE_PROTECTED_MODE
        ljmpw   *%cs:rm_far_call
.Lrm_call_real:
        mov     %cs:rm_ss_saved, %ss
        mov     %cs:rm_sp_saved, %sp
        lidtl   %cs:rm_idtr
        mov     %cs, %ax
        mov     %ax, %ds
        mov     dos_regs + 0, %eax
        mov     dos_regs + 4, %ebx
        mov     dos_regs + 8, %ecx
        mov     dos_regs + 12, %edx
        mov     dos_regs + 16, %esi
        mov     dos_regs + 20, %edi
        mov     dos_regs + 24, %ebp
        mov     dos_regs + 30, %es
        mov     dos_regs + 28, %ds
        sti
        .globl  rm_int_insn
rm_int_insn:
        int     $0x21
        cli
        pushf
        mov     %eax, %cs:dos_regs + 0
        mov     %ebx, %cs:dos_regs + 4
        mov     %ecx, %cs:dos_regs + 8
        mov     %edx, %cs:dos_regs + 12
        mov     %esi, %cs:dos_regs + 16
        mov     %edi, %cs:dos_regs + 20
        mov     %ebp, %cs:dos_regs + 24
        mov     %ds, %cs:dos_regs + 28
        mov     %es, %cs:dos_regs + 30
        popw    %cs:dos_regs + 32
        ENTER_PROTECTED_MODE
        ljmpl   $SEL_CODE32, $.Lpm_call_back

// A hardware interrupt reflected from protected mode.
.Lrm_reflect16:
        LEAVE_PROTECTED_MODE
        ljmpw   *%cs:rm_far_reflect
.Lrm_reflect_real:
        mov     %cs:rm_ss_saved, %ss
        mov     %cs:rm_sp_saved, %sp
        lidtl   %cs:rm_idtr
rm_reflect_insn:
        int     $0x08
        cli
        ENTER_PROTECTED_MODE
        ljmpl   $SEL_CODE32, $.Lpm_reflect_back

// A call from a real-mode hook into protected mode: AL = the callback's
// number, passed to dos_callback. Interrupts stay disabled throughout.
.Lrm_callback:
        cli
        mov     %al, %cs:callback_number
        pushw   %cs:rm_ss_saved
        pushw   %cs:rm_sp_saved
        mov     %ss, %cs:rm_ss_saved
        mov     %sp, %cs:rm_sp_saved
        // A child program may have its own tables loaded: they come back.
        sgdtl   %cs:callback_gdtr
        sidtl   %cs:callback_idtr
        ENTER_PROTECTED_MODE
        ljmpl   $SEL_CODE32, $.Lpm_callback
.Lrm_callback16:
        LEAVE_PROTECTED_MODE
        ljmpw   *%cs:rm_far_callback
.Lrm_callback_real:
        mov     %cs:rm_ss_saved, %ss
        mov     %cs:rm_sp_saved, %sp
        popw    %cs:rm_sp_saved
        popw    %cs:rm_ss_saved
        lidtl   %cs:callback_idtr
        lgdtl   %cs:callback_gdtr
        ret

// INT 15h: AH=4Fh goes to the core's keyboard intercept while one is
// installed; the key is dropped when it clears the carry, and goes on to
// the handler found at start otherwise. Everything else goes there at once.
        .globl  rm_int15
rm_int15:
        cmp     $0x4F, %ah
        jne     1f
        cmpb    $0, %cs:int15_active
        je      1f
        pushal
        push    %ds
        push    %es
        push    %fs
        push    %gs
        mov     %al, %cs:intercept_al
        movb    $1, %cs:intercept_carry
        mov     $1, %al
        call    .Lrm_callback
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        popal
        mov     %cs:intercept_al, %al
        cmpb    $0, %cs:intercept_carry
        jne     1f
        push    %bp
        mov     %sp, %bp
        andw    $0xFFFE, 6(%bp)
        pop     %bp
        iret
1:      ljmpw   *%cs:old_int15

// INT 24h: the critical-error handler answers in AL.
        .globl  rm_int24
rm_int24:
        pushal
        push    %ds
        push    %es
        push    %fs
        push    %gs
        mov     $2, %al
        call    .Lrm_callback
        pop     %gs
        pop     %fs
        pop     %es
        pop     %ds
        popal
        mov     %cs:critical_answer, %al
        iret

// INT 23h: Ctrl+C and Ctrl+Break are keys like others; DOS must not end
// the program with its hooks in place.
        .globl  rm_int23
rm_int23:
        iret

// ---------------------------------------------------------------------------
// Protected mode
// ---------------------------------------------------------------------------
        .text
        .code32
.Lpm_start:
        LOAD_FLAT_SELECTORS
        mov     $pm_stack_top, %esp
        mov     %esp, pm_esp_saved
        mov     $__bss_start, %edi
        mov     $__bss_end, %ecx
        sub     %edi, %ecx
        xor     %eax, %eax
        rep stosb
        call    dos_start
        hlt

// void dos_real_int(uint8_t vector): the call with dos_regs, from protected mode.
        .globl  dos_real_int
dos_real_int:
        mov     4(%esp), %eax
        pushfl
        pushal
        cli
        mov     %al, rm_int_insn + 1
        pushl   pm_esp_saved
        mov     %esp, pm_esp_saved
        ljmpl   $SEL_CODE16, $.Lrm_call16
.Lpm_call_back:
        LOAD_FLAT_SELECTORS
        mov     pm_esp_saved, %esp
        popl    pm_esp_saved
        popal
        popfl
        ret

.Lpm_callback:
        LOAD_FLAT_SELECTORS
        mov     pm_esp_saved, %esp
        pushl   pm_esp_saved
        mov     %esp, pm_esp_saved
        movzbl  callback_number, %eax
        push    %eax
        call    dos_callback
        add     $4, %esp
        mov     pm_esp_saved, %esp
        popl    pm_esp_saved
        ljmpl   $SEL_CODE16, $.Lrm_callback16

// Interrupt stubs: one per vector, 16 bytes apart, each pushing its number.
        .balign 16
        .globl  interrupt_stubs
interrupt_stubs:
        .set    vector, 0
        .rept   256
        .balign 16
        .byte   0x68
        .long   vector
        jmp     .Linterrupt
        .set    vector, vector + 1
        .endr

// Stack: vector, [error code], EIP, CS, EFLAGS.
.Linterrupt:
        push    %eax
        mov     4(%esp), %eax
        cmp     $0x08, %eax
        jb      .Lexception
        cmp     $0x10, %eax
        jb      .Lmaybe_master_irq
        cmp     $0x70, %eax
        jb      .Lexception
        cmp     $0x78, %eax
        jb      .Lreflect
        jmp     .Lexception
.Lmaybe_master_irq:
        push    %ecx
        lea     -8(%eax), %ecx
        mov     $0x0B, %al
        outb    %al, $0x20
        inb     $0x20, %al
        movzbl  %al, %eax
        bt      %ecx, %eax
        pop     %ecx
        jc      .Lreflect
        cmpl    $0x0F, 4(%esp)
        jne     .Lexception
        pop     %eax            // a spurious IRQ 7: nothing to do
        add     $4, %esp
        iret
.Lreflect:
        mov     4(%esp), %eax
        mov     %al, rm_reflect_insn + 1
        pop     %eax
        pushal
        pushl   pm_esp_saved
        mov     %esp, pm_esp_saved
        ljmpl   $SEL_CODE16, $.Lrm_reflect16
.Lpm_reflect_back:
        LOAD_FLAT_SELECTORS
        mov     pm_esp_saved, %esp
        popl    pm_esp_saved
        popal
        add     $4, %esp
        iret

// A CPU exception: its vector, error code and where it happened go to
// dos_crash on fresh stacks.
.Lexception:
        pop     %eax
        cli
        mov     %eax, crash_eax
        mov     $SEL_DATA32, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     (%esp), %eax
        mov     %eax, crash_vector
        // Vectors 8, 10-14 and 17 push an error code before EIP.
        xor     %ecx, %ecx
        cmp     $8, %eax
        je      1f
        cmp     $17, %eax
        je      1f
        cmp     $10, %eax
        jb      2f
        cmp     $14, %eax
        ja      2f
1:      mov     4(%esp), %ecx
        mov     %ecx, crash_error
        mov     $8, %ecx
        jmp     3f
2:      mov     $4, %ecx
3:      mov     (%esp, %ecx), %eax
        mov     %eax, crash_eip
        mov     $SEL_DATA32, %ax
        mov     %ax, %ss
        mov     $pm_stack_top, %esp
        mov     %esp, pm_esp_saved
        movw    $rm_stack_top, rm_sp_saved
        mov     rm_seg, %ax
        mov     %ax, rm_ss_saved
        call    dos_crash
        hlt

// ---------------------------------------------------------------------------
// Data that real mode reaches (below 64 KB)
// ---------------------------------------------------------------------------
        .data
        .balign 8
gdt:
        .quad   0
        .quad   0x00CF9A000000FFFF      // 08h code32
        .quad   0x00CF92000000FFFF      // 10h data32
        .quad   0x00009A000000FFFF      // 18h code16
        .quad   0x000092000000FFFF      // 20h data16
        .balign 4
        .word   0
gdtr:
        .word   5 * 8 - 1
        .long   0
        .word   0
        .globl  pm_idtr
pm_idtr:
        .word   256 * 8 - 1
        .long   0
        .word   0
rm_idtr:
        .word   0
        .long   0
        .word   0
callback_gdtr:
        .word   0
        .long   0
        .word   0
callback_idtr:
        .word   0
        .long   0

        .balign 4
        .globl  image_base, rm_seg, pm_esp_saved, rm_ss_saved, rm_sp_saved
image_base:     .long 0
pm_esp_saved:   .long 0
rm_seg:         .word 0
rm_ss_saved:    .word 0
rm_sp_saved:    .word 0
rm_far_call:    .word .Lrm_call_real, 0
rm_far_reflect: .word .Lrm_reflect_real, 0
rm_far_callback: .word .Lrm_callback_real, 0
        .globl  old_int15, int15_active, intercept_al, intercept_carry, critical_answer
old_int15:      .long 0
int15_active:   .byte 0
intercept_al:   .byte 0
intercept_carry: .byte 0
critical_answer: .byte 3
callback_number: .byte 0
        .balign 4
        .globl  dos_regs
dos_regs:       .fill 36, 1, 0
        .globl  crash_vector, crash_error, crash_eip, crash_eax
crash_vector:   .long 0
crash_error:    .long 0
crash_eip:      .long 0
crash_eax:      .long 0

        .section .bss.idt, "aw", @nobits
        .balign 8
        .globl  idt
idt:    .fill   256 * 8, 1, 0
