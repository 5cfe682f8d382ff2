// Far memory: the machine's address space as the core sees it.
//
// A far address is a 16-bit offset and a 16-bit segment, exactly as a real-mode
// pointer. Both words zero means "no address". The core never turns a far
// address into a host pointer and keeps it: it asks far_bytes for the bytes at
// an address each time it needs them, and the answer is valid only until the
// next call that may change what memory shows there (an expanded-memory map,
// a video mode set, a memory block freed).
//
// What lies behind a segment is the machine's business: on the emulated PC it
// is the linear address segment * 16 + offset of a 1 MiB memory (the page frame
// of expanded memory showing the pages mapped into it); on the host a segment
// names a block of process memory. The core only ever adds to offsets inside a
// block it was given, and never does segment arithmetic of its own.
#pragma once

#include <cstdint>

struct far_addr {
    uint16_t offset;   // byte offset inside the segment
    uint16_t segment;  // segment; what it names is the machine's choice
};

inline constexpr far_addr FAR_NONE{0, 0};

// True when both words are zero: the address names nothing.
constexpr bool far_is_none(far_addr a) { return a.offset == 0 && a.segment == 0; }
constexpr bool far_equal(far_addr a, far_addr b) {
    return a.offset == b.offset && a.segment == b.segment;
}
// The address n bytes further on in the same segment (the offset wraps at 64 KB).
constexpr far_addr far_add(far_addr a, uint16_t n) {
    return far_addr{static_cast<uint16_t>(a.offset + n), a.segment};
}

// Host bytes for the far address a. At least `count` bytes from there are
// readable and writable through the returned pointer, up to the end of the
// block, video buffer or slot that holds a (the caller keeps inside it).
// Valid until the next mapping change, as said above. Never returns null for
// an address the machine handed out; an address nobody handed out gives a
// pointer into scratch memory on the emulated PC and is a fault of the caller.
uint8_t* far_bytes(far_addr a, uint16_t count);

// The far address held in interrupt vector n (the two words at 0000:n*4).
far_addr get_interrupt_vector(uint8_t n);
