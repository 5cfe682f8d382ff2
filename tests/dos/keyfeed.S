// KEYFEED.COM: a resident test driver for a program under DOS. It types
// scripted keys when the program is idle and keeps a copy of the screen at
// every idle point, as a person would look at it before the next key.
//
//   KEYFEED SCRIPT.BIN     stays resident with the script
//   KEYFEED /W DUMPS.BIN   writes the copies, and the screen as it is now, to a file
//
// Idle: the program asks INT 16h for a key that is not there (AH=00h/10h),
// or polls for one (AH=01h/11h) and finds none at most 4 times in each of 3
// timer ticks in a row: a program that waits halts between its looks, one
// that loads text between its looks polls far more often. Only the
// program's own calls count: those made while the current PSP is the shell
// that installed the driver do not.
//
// The script is a list of records:
//   'K' scan char ext shift
//                       a key: its make code and break code pass INT 15h
//                       AH=4Fh (E0h first when ext; inside the make and
//                       break codes of the shift key, Ctrl or Alt, when not
//                       0), and the key word goes into the BIOS buffer
//                       unless the intercept dropped it
//   'H' scan ticks      a held key: the make code now, the break code that
//                       many timer ticks later (no key word: a conversion key)
//   'E'                 the end: the program should end now; should it wait
//                       for keys instead, each idle point is copied and
//                       given Esc, so that a test sees where it stopped
//
// The file of copies holds, for each: columns, rows (a byte each), then the
// cells of the colour text memory.
        .code16
        .text
        .globl  _start
_start:
        jmp     main

// ---- Resident part ----------------------------------------------------------------
old16:          .long 0
old1c:          .long 0
shell_psp:      .word 0
script_at:      .word script       // the next record
polls:          .word 0            // empty polls in the tick last_tick
last_tick:      .word 0
quiet_ticks:    .word 0            // ticks in a row with few polls
held_ticks:     .word 0            // ticks until the held key's break code; 0: none held
held_scan:      .byte 0
done:           .byte 0
busy:           .byte 0
poll_function:  .byte 0
dump_segment:   .word 0            // the first copy; each takes DUMP_PARAGRAPHS
dump_count:     .word 0
        .set    DUMP_PARAGRAPHS, 256
        .set    MAX_DUMPS, 24

new16:
        cmp     $0xA5, %ah              // the installed driver's own question
        jne     1f
        mov     $0x5AA5, %ax
        push    %cs
        pop     %es
        iret
1:      cmp     $0x00, %ah
        je      .Lread
        cmp     $0x10, %ah
        je      .Lread
        cmp     $0x01, %ah
        je      .Lpoll
        cmp     $0x11, %ah
        je      .Lpoll
        ljmp    *%cs:old16

.Lread: push    %ax
        call    buffer_empty
        jnz     2f
        call    program_running
        jnz     2f
        call    idle_point
2:      pop     %ax
        ljmp    *%cs:old16

.Lpoll: mov     %ah, %cs:poll_function
        pushf
        lcall   *%cs:old16
        jnz     .Lpoll_key              // a key waits
        call    program_running
        jnz     .Lpoll_none
        push    %ds
        push    %bx
        xor     %bx, %bx
        mov     %bx, %ds
        mov     0x46C, %bx              // BIOS tick count, low word
        sub     %cs:last_tick, %bx
        jz      3f                      // the same tick
        add     %bx, %cs:last_tick
        cmp     $1, %bx
        jne     20f                     // a tick without a look: busy
        cmpw    $4, %cs:polls
        ja      20f
        incw    %cs:quiet_ticks
        jmp     21f
20:     movw    $0, %cs:quiet_ticks
21:     movw    $0, %cs:polls
3:      incw    %cs:polls
        cmpw    $3, %cs:quiet_ticks
        pop     %bx
        pop     %ds
        jb      .Lpoll_none
        call    idle_point
        mov     %cs:poll_function, %ah  // asked again: the key just given waits now
        pushf
        lcall   *%cs:old16
        lret    $2
.Lpoll_none:
        cmp     %ax, %ax                // ZF set: nothing waits
        lret    $2
.Lpoll_key:
        movw    $0, %cs:quiet_ticks
        lret    $2                      // the flags as the BIOS left them

// ZF set when the BIOS buffer is empty.
buffer_empty:
        push    %ds
        push    %ax
        xor     %ax, %ax
        mov     %ax, %ds
        mov     0x41A, %ax
        cmp     0x41C, %ax
        pop     %ax
        pop     %ds
        ret

// ZF set when the call comes from the program (not the shell, not the driver).
program_running:
        push    %ax
        push    %bx
        cmpb    $0, %cs:busy
        jne     5f
        mov     $0x62, %ah
        int     $0x21
        cmp     %cs:shell_psp, %bx
        jne     6f
5:      or      $1, %al                 // ZF clear
        jmp     7f
6:      xor     %ax, %ax                // ZF set
7:      pop     %bx
        pop     %ax
        ret

new1c:
        cmpw    $0, %cs:held_ticks
        je      8f
        decw    %cs:held_ticks
        jnz     8f
        push    %ax
        mov     %cs:held_scan, %al
        or      $0x80, %al
        call    intercept
        pop     %ax
8:      ljmp    *%cs:old1c

// Passes the code in AL through INT 15h AH=4Fh; CF set afterwards when the
// key goes on to the BIOS.
intercept:
        push    %ax
        mov     $0x4F, %ah
        stc
        int     $0x15
        pop     %ax
        ret

// Copies the screen, then gives the next scripted key.
idle_point:
        cmpb    $0, %cs:done
        jne     .Lidle_out
        cmpw    $0, %cs:held_ticks
        jne     .Lidle_out
        movb    $1, %cs:busy
        pusha
        push    %ds
        push    %es
        movw    $0, %cs:polls
        movw    $0, %cs:quiet_ticks
        call    copy_screen
        mov     %cs, %ax
        mov     %ax, %ds
        mov     script_at, %si
        lodsb
        cmp     $'K', %al
        je      .Lkey
        cmp     $'H', %al
        je      .Lheld
        mov     $escape_key, %si        // past the end: Esc, again and again
        mov     $escape_key, %bx
        mov     %bx, script_at
        lodsb
        jmp     .Lkey_from_si
.Lkey:
.Lkey_from_si:
        lodsw                           // AL = scan, AH = character
        mov     %ax, %cx
        xchg    %cl, %ch                // CX = the key word
        lodsw                           // AL = extended?, AH = shift key
        mov     %ax, %dx
        cmpw    $escape_key + 1 + 4, %si
        je      22f
        mov     %si, script_at
22:     mov     %dh, %al
        cmp     $0, %al
        je      19f
        call    intercept
19:     cmp     $0, %dl
        je      9f
        mov     $0xE0, %al
        call    intercept
9:      mov     %ch, %al
        call    intercept
        jnc     10f
        mov     $0x05, %ah
        int     $0x16
10:     cmp     $0, %dl
        je      11f
        mov     $0xE0, %al
        call    intercept
11:     mov     %ch, %al
        or      $0x80, %al
        call    intercept
        mov     %dh, %al
        cmp     $0, %al
        je      .Lidle_end
        or      $0x80, %al
        call    intercept
        jmp     .Lidle_end
.Lheld: lodsw                           // AL = scan, AH = ticks
        mov     %si, script_at
        mov     %al, held_scan
        movzbw  %ah, %bx
        mov     %bx, held_ticks
        call    intercept
.Lidle_end:
        pop     %es
        pop     %ds
        popa
        movb    $0, %cs:busy
.Lidle_out:
        ret

// Appends a copy of the screen: columns and rows from the BIOS data area,
// then the cells from B800:0000.
copy_screen:
        mov     %cs:dump_count, %ax
        cmp     $MAX_DUMPS, %ax
        jae     12f
        incw    %cs:dump_count
        mov     $DUMP_PARAGRAPHS, %bx
        mul     %bx
        add     %cs:dump_segment, %ax
        mov     %ax, %es
        xor     %di, %di
        xor     %ax, %ax
        mov     %ax, %ds
        mov     0x44A, %al              // columns
        mov     0x484, %ah              // rows - 1
        inc     %ah
        stosw
        mul     %ah                     // AX = cells
        mov     %ax, %cx
        mov     $0xB800, %ax
        mov     %ax, %ds
        xor     %si, %si
        cld
        rep movsw
12:     ret

// copy_screen for the transient copy, which calls it far.
copy_screen_far:
        push    %ds
        push    %es
        call    copy_screen
        pop     %es
        pop     %ds
        lret

escape_key:     .byte 'K', 0x01, 0x1B, 0, 0
        .balign 16
script:
        .fill   1024, 1, 0
resident_end:

// ---- Transient part -------------------------------------------------------------
main:
        mov     $0x81, %si
        call    skip_blanks
        cmpw    $0x572F, (%si)          // "/W"
        je      write_dumps

        // Install: read the script, hook the vectors, stay resident.
        call    name_at_si
        mov     $0x3D00, %ax
        int     $0x21
        jc      fail
        mov     %ax, %bx
        mov     $0x3F, %ah
        mov     $1024, %cx
        mov     $script, %dx
        int     $0x21
        jc      fail
        mov     $0x3E, %ah
        int     $0x21
        mov     0x16, %ax               // the parent: the shell
        mov     %ax, shell_psp
        mov     $resident_end + 15, %dx
        shr     $4, %dx
        mov     %cs, %ax
        add     %dx, %ax
        mov     %ax, dump_segment
        mov     $0x3516, %ax
        int     $0x21
        mov     %bx, old16
        mov     %es, old16 + 2
        mov     $0x351C, %ax
        int     $0x21
        mov     %bx, old1c
        mov     %es, old1c + 2
        mov     $0x2516, %ax
        mov     $new16, %dx
        int     $0x21
        mov     $0x251C, %ax
        mov     $new1c, %dx
        int     $0x21
        mov     $resident_end + 15, %dx
        shr     $4, %dx
        add     $DUMP_PARAGRAPHS * MAX_DUMPS, %dx
        mov     $0x3100, %ax
        int     $0x21

// Writes every copy, then one more of the screen now, and ends.
write_dumps:
        add     $2, %si
        call    skip_blanks
        call    name_at_si
        mov     $0xA500, %ax
        int     $0x16
        cmp     $0x5AA5, %ax
        jne     fail
        push    %es
        movb    $1, %es:busy
        movb    $1, %es:done
        mov     %es, resident_copy + 2
        push    %dx
        lcall   *resident_copy
        pop     %dx
        mov     $0x3C00, %ax
        xor     %cx, %cx
        int     $0x21
        jc      fail
        mov     %ax, %bx
        pop     %es
        mov     %es:dump_count, %cx
        mov     %es:dump_segment, %bp
13:     jcxz    14f
        push    %cx
        push    %ds
        mov     %bp, %ds
        xor     %ax, %ax
        mov     %ax, %si
        mov     (%si), %al              // columns
        mov     1(%si), %cl             // rows
        mul     %cl
        shl     $1, %ax
        add     $2, %ax
        mov     %ax, %cx
        xor     %dx, %dx
        mov     $0x40, %ah
        int     $0x21
        pop     %ds
        pop     %cx
        add     $DUMP_PARAGRAPHS, %bp
        dec     %cx
        jmp     13b
14:     mov     $0x3E, %ah
        int     $0x21
        mov     $0x4C00, %ax
        int     $0x21

fail:
        mov     $0x09, %ah
        mov     $failed, %dx
        int     $0x21
        mov     $0x4C01, %ax
        int     $0x21

skip_blanks:
        cmpb    $' ', (%si)
        jne     16f
        inc     %si
        jmp     skip_blanks
16:     ret

// DX = the word at SI, ended with a NUL in place of the blank or CR after it.
name_at_si:
        mov     %si, %dx
17:     lodsb
        cmp     $' ', %al
        je      18f
        cmp     $0x0D, %al
        jne     17b
18:     movb    $0, -1(%si)
        ret

resident_copy: .word copy_screen_far, 0
failed: .ascii  "KEYFEED: failed\r\n$"
