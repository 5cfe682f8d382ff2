// What each service costs in virtual time: roughly a 386 running DOS/V with
// a disk cache. Only services cost time; the program's own computation is
// free, so a loop that never calls the machine would stand still (the
// scenario runner's real-time limit catches it).
//
// | Service                                   | Cost                          |
// |-------------------------------------------|-------------------------------|
// | far_bytes, interrupt vector read, CLI/STI | 0.1 us                        |
// | BIOS data area word or byte               | 1 us                          |
// | port in/out (DAC, retrace status)         | 1 us                          |
// | INT 16h key poll (AH=01h)                 | 10 us                         |
// | INT 16h read key (AH=00h)                 | 10 us, plus the wait          |
// | INT 10h cursor, mode query, AH=FEh        | 5 us                          |
// | INT 10h AH=FFh refresh (DOS/V draws)      | 20 us + 4 us per cell         |
// | INT 10h scroll / clear                    | 30 us + 1 us per cell         |
// |   under DOS/V                             | 30 us + 4 us per cell         |
// | INT 10h set mode                          | 20 ms (DOS/V: 100 ms)         |
// | INT 10h AX=1118h                          | 50 ms                         |
// | console output (teletype), per byte       | 20 us                         |
// | redirected output, per byte               | 1 us                          |
// | INT 21h call, base                        | 20 us                         |
// | open a file                               | 1 ms                          |
// | read: stream_fill, per buffer / per byte  | 100 us + 0.25 us per byte     |
// | find first / find next                    | 300 us                        |
// | open, find first, chdir on A: (floppy)    | 200 ms more; not ready: 1 s   |
// | memory block (48h/49h)                    | 50 us                         |
// | heap alloc / free                         | 5 us                          |
// | environment lookup                        | 10 us                         |
// | EMS call (INT 67h)                        | 10 us                         |
// | event wait start / cancel                 | 10 us                         |
// | HLT                                       | until the next interrupt      |
// | command interpreter run                   | as configured (200 ms)        |
#pragma once

#include "platform/pc/machine.h"

namespace pc::cost {

inline constexpr nanoseconds MEMORY_ACCESS = 100;
inline constexpr nanoseconds BDA_ACCESS = 1 * US;
inline constexpr nanoseconds PORT = 1 * US;
inline constexpr nanoseconds KEY_POLL = 10 * US;
inline constexpr nanoseconds KEY_READ = 10 * US;
inline constexpr nanoseconds VIDEO_CALL = 5 * US;
inline constexpr nanoseconds REFRESH_CALL = 20 * US;
inline constexpr nanoseconds REFRESH_CELL = 4 * US;
inline constexpr nanoseconds SCROLL_CALL = 30 * US;
inline constexpr nanoseconds SCROLL_CELL = 1 * US;
inline constexpr nanoseconds DOSV_SCROLL_CELL = 4 * US;
inline constexpr nanoseconds MODE_SET = 20 * MS;
inline constexpr nanoseconds DOSV_MODE_SET = 100 * MS;
inline constexpr nanoseconds ROWS_SET = 50 * MS;
inline constexpr nanoseconds TELETYPE_BYTE = 20 * US;
inline constexpr nanoseconds FILE_WRITE_BYTE = 1 * US;
inline constexpr nanoseconds DOS_CALL = 20 * US;
inline constexpr nanoseconds FILE_OPEN = 1 * MS;
inline constexpr nanoseconds FILE_READ_CALL = 100 * US;
inline constexpr nanoseconds FILE_READ_BYTE = 250;
inline constexpr nanoseconds DIRECTORY_SEARCH = 300 * US;
inline constexpr nanoseconds FLOPPY_ACCESS = 200 * MS;
inline constexpr nanoseconds FLOPPY_NOT_READY = 1000 * MS;
inline constexpr nanoseconds MEMORY_CALL = 50 * US;
inline constexpr nanoseconds HEAP_CALL = 5 * US;
inline constexpr nanoseconds ENV_LOOKUP = 10 * US;
inline constexpr nanoseconds EMS_CALL = 10 * US;
inline constexpr nanoseconds TIMER_CALL = 10 * US;

}  // namespace pc::cost
