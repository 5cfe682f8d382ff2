// Far memory on the host: segments that name blocks of process memory.
//
// Every far address is translated by one table look-up: the table holds the
// host address of each 16 KB quarter of each of the 65536 segments, so that
// the four slots of the EMS page frame, which show four unrelated pages, are
// as cheap to reach as a block. Addresses nobody handed out reach scratch
// memory.
//
// Segments below SEGMENT_FIRST_BLOCK are low memory (the interrupt table,
// the BIOS data area, the EMS driver's header); the video segments are
// mapped by the video; every other segment can hold one memory block, so a
// run can hold about 65000 blocks of 16 KB. Expanded memory has no such
// bound: each of the 255 handles has up to 65535 pages of its own mapping,
// and a store takes handle after handle.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_memory.h"
#include "platform/host/host_environment.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_prefault.h"

namespace {

constexpr uint32_t QUARTER_BYTES = 16384;
constexpr uint32_t SEGMENT_BYTES = 65536;
constexpr uint32_t LOW_MEMORY_BYTES = SEGMENT_FIRST_BLOCK * 16 + SEGMENT_BYTES;
constexpr uint16_t IVT_EMS = 0x67;
constexpr char EMM_DEVICE_NAME[] = "EMMXXXX0";
constexpr uint16_t EMM_NAME_OFFSET = 0x000A;
constexpr uint16_t EMM_HANDLES = 255;  // handle 0 is the system's, never handed out
constexpr uint64_t MIB = 1024 * 1024;
// A handle this big is committed ahead of the program on other cores (the
// newest such handle only).
constexpr uint16_t PREFAULT_LEAST_PAGES = 256;
constexpr uint32_t BLOCK_ALIGNMENT = 16;

struct block_rec {
    uint8_t* memory;  // null when the segment holds no block
    uint32_t bytes;
};

struct ems_handle_rec {
    bool in_use = false;
    uint8_t* pages = nullptr;  // page p at pages + p * EMS_PAGE_BYTES, committed on first touch
    uint16_t count = 0;        // pages of the handle
    char name[8] = {};
    bool spilled = false;  // its pages lie in the spill files, from first_stripe on
    uint64_t first_stripe = 0;
    // Spilled: each page's place on the disk (a page_place), shared with the
    // committer's workers.
    std::unique_ptr<std::atomic<uint8_t>[]> place = nullptr;
};

enum page_place : uint8_t { PAGE_UNPLACED, PAGE_PLACING, PAGE_PLACED };

// EMS pages past the memory cap live in unlinked temporary files, mapped
// shared, so that the kernel can write them out and take them back. The
// spill is striped over a few files, stripe after stripe in turn, because
// the kernel writes into one file on one thread at a time: the committer's
// workers fill stripes of different files at once. The
// files are sparse, and a page gets its place on the disk when it is first
// given to the program: it is written whole with zeros by pwrite, which
// reports a full disk as an error where a write fault in the mapping would
// kill the process, and which leaves the page in the page cache, so that
// the mapping never reads a page of a hole (the kernel would clear it
// first, at a cost about that of the store's own work). A page that cannot
// be given its place is refused, and the store ends there. The spill pages
// shown last stay resident, in chunks; older chunks are let go of (their
// contents stay in the file and the page cache).
constexpr uint64_t SPILL_CHUNK_BYTES = 4 * MIB;
constexpr uint64_t SPILL_STRIPE_BYTES = SPILL_CHUNK_BYTES;  // mapped from one file
constexpr unsigned SPILL_FILES = 4;
// The workers fill a stripe each, about two stripes ahead of the program.
constexpr size_t SPILL_AHEAD_BYTES = 4 * SPILL_STRIPE_BYTES;
constexpr size_t SPILL_RESIDENT_CHUNKS = SPILL_RESIDENT_BYTES / SPILL_CHUNK_BYTES;
// The committer's workers commit spill pages ahead of the program only while
// the disk has this much room besides, so that near a full disk they hold no
// blocks that the pipe's spool or another file needs.
constexpr uint64_t SPILL_ROOM_AHEAD_BYTES = 64 * MIB;
struct spill_chunk {
    uint8_t* start;
    size_t bytes;
};
// The committer's workers place pages ahead of the program: a page is
// claimed under the lock, written without it, and marked placed under it
// again, so that the program waits for a page only while it is written.
struct spill_rec {
    int fds[SPILL_FILES] = {-1, -1, -1, -1};  // the files; -1 until the first spilled handle
    uint64_t file_bytes[SPILL_FILES] = {};    // each file's length
    std::mutex placing;                       // held while a page's place changes
    std::condition_variable placed;           // a page claimed by another is placed, or refused
    uint64_t stripes = 0;  // stripes handed to handles; stripe s lies in file s % SPILL_FILES
    uint16_t handles = 0;  // spilled handles held
    std::deque<spill_chunk> resident;  // chunks shown lately, oldest first
    bool shown = false;    // a spilled page was shown to the program: the store is past the cap
    std::atomic<uint64_t> placed_bytes{0};  // bytes of the files given their place (the disk's)
};

// Blocks are carved one after the other from one reserved mapping, so that
// its pages can be committed ahead of a store that fills block after block.
// A freed block waits for the next request of its size; a request that the
// mapping cannot take goes to the C heap.
struct block_arena_rec {
    uint8_t* base = nullptr;  // the mapping; null: blocks come from the C heap
    size_t bytes = 0;         // its length (the memory cap)
    size_t carved = 0;        // bytes from base handed out at least once
    std::unordered_map<uint32_t, std::vector<uint8_t*>> freed;  // by size
    page_committer committer;
};

// Memory from the C library's calloc: a big one comes as untouched zero
// pages, which cost nothing until written.
struct free_delete {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
std::unique_ptr<T[], free_delete> zeroed(size_t count) {
    return std::unique_ptr<T[], free_delete>(static_cast<T*>(std::calloc(count, sizeof(T))));
}

struct memory_rec {
    uint64_t cap = 0;     // most bytes of blocks, EMS pages and heap together
    uint64_t in_use = 0;  // bytes of them handed out now
    std::unique_ptr<uint8_t[], free_delete> low;       // LOW_MEMORY_BYTES of linear memory from 0
    std::unique_ptr<uint8_t[]> scratch;                // what unknown addresses reach
    std::unique_ptr<block_rec[], free_delete> blocks;  // by segment
    std::vector<uint16_t> free_segments;  // segments given back, the last given back last
    uint32_t next_fresh = 0;              // the lowest segment never handed out, or above FFFFh
    std::vector<ems_handle_rec> handles;  // by handle number
    // Before the committers, so that it outlives them: their workers place
    // spilled pages under its lock. (stop_host_threads stops them first.)
    spill_rec spill;
    block_arena_rec arena;
    page_committer ems_committer;  // for the newest big EMS handle
};
memory_rec memory;

// Where each quarter of each segment, (segment << 2) | quarter, lies on the
// host, as its distance from the scratch memory: 0, what the table holds
// before anything is mapped, reaches scratch. The table is 2 MiB of zeroed
// data that a run touches only where it maps something, so that starting
// costs no page faults for it.
uintptr_t quarter_distance[65536 * 4];
uintptr_t scratch_address = 0;
bool quarters_mapped = false;  // some quarter reaches other than scratch

uint8_t* quarter_base(uint32_t index) {
    return reinterpret_cast<uint8_t*>(scratch_address + quarter_distance[index]);
}
void set_quarter_base(uint32_t index, uint8_t* base) {
    quarter_distance[index] = reinterpret_cast<uintptr_t>(base) - scratch_address;
    quarters_mapped = true;
}

bool segment_is_reserved(uint32_t segment) {
    return segment < SEGMENT_FIRST_BLOCK || segment == SEGMENT_SHADOW || segment == SEGMENT_TEXT ||
           segment == SEGMENT_EMS_FRAME;
}

void write_word(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void build_low_memory() {
    memory.low = zeroed<uint8_t>(LOW_MEMORY_BYTES);
    uint8_t* low = memory.low.get();
    // Every vector points at an IRET in the BIOS, but the EMS vector points
    // into the driver, whose device header carries its name.
    for (unsigned n = 0; n < 256; ++n) {
        write_word(low + n * 4, 0xFF53);
        write_word(low + n * 4 + 2, 0xF000);
    }
    write_word(low + IVT_EMS * 4, 0x0012);
    write_word(low + IVT_EMS * 4 + 2, SEGMENT_EMM_DRIVER);
    std::memcpy(low + SEGMENT_EMM_DRIVER * 16 + EMM_NAME_OFFSET, EMM_DEVICE_NAME, 8);
    for (uint32_t segment = 0; segment < SEGMENT_FIRST_BLOCK; ++segment) {
        for (uint32_t quarter = 0; quarter < 4; ++quarter) {
            set_quarter_base(segment << 2 | quarter, low + segment * 16 + quarter * QUARTER_BYTES);
        }
    }
}

bool reserve(uint64_t bytes) {
    if (memory.in_use + bytes > memory.cap) return false;
    memory.in_use += bytes;
    return true;
}
void unreserve(uint64_t bytes) {
    memory.in_use -= bytes < memory.in_use ? bytes : memory.in_use;
}

ems_handle_rec* handle_of(uint16_t handle) {
    if (handle == 0 || handle >= memory.handles.size() || !memory.handles[handle].in_use) {
        return nullptr;
    }
    return &memory.handles[handle];
}

uint8_t* slot_base(uint8_t slot) {
    return quarter_base(SEGMENT_EMS_FRAME << 2 | slot);
}
void set_slot_base(uint8_t slot, uint8_t* base) {
    set_quarter_base(SEGMENT_EMS_FRAME << 2 | slot, base);
}

// Unmaps every slot that shows a page of the handle.
void unmap_handle(const ems_handle_rec& h) {
    for (uint8_t slot = 0; slot < EMS_SLOTS; ++slot) {
        uint8_t* base = slot_base(slot);
        if (base >= h.pages && base < h.pages + static_cast<size_t>(h.count) * EMS_PAGE_BYTES) {
            set_slot_base(slot, memory.scratch.get());
        }
    }
}

void arena_release() {
    block_arena_rec& arena = memory.arena;
    arena.committer.stop();
    if (arena.base != nullptr) munmap(arena.base, arena.bytes);
    arena.base = nullptr;
    arena.bytes = 0;
    arena.carved = 0;
    arena.freed.clear();
}

void arena_start(uint64_t bytes) {
    block_arena_rec& arena = memory.arena;
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return;
    arena.base = static_cast<uint8_t*>(mapping);
    arena.bytes = bytes;
}

bool in_arena(const uint8_t* block) {
    const block_arena_rec& arena = memory.arena;
    return arena.base != nullptr && block >= arena.base && block < arena.base + arena.bytes;
}

uint8_t* block_take(uint32_t bytes) {
    block_arena_rec& arena = memory.arena;
    auto freed = arena.freed.find(bytes);
    if (freed != arena.freed.end() && !freed->second.empty()) {
        uint8_t* block = freed->second.back();
        freed->second.pop_back();
        std::memset(block, 0, bytes);
        return block;
    }
    const size_t rounded = (bytes + BLOCK_ALIGNMENT - 1) / BLOCK_ALIGNMENT * BLOCK_ALIGNMENT;
    if (arena.base != nullptr && arena.bytes - arena.carved >= rounded) {
        // The committer's threads start with the first block.
        if (arena.carved == 0) arena.committer.start(arena.base, arena.bytes);
        uint8_t* block = arena.base + arena.carved;  // never touched: all zero
        arena.carved += rounded;
        arena.committer.reach(arena.carved);
        return block;
    }
    return static_cast<uint8_t*>(std::calloc(bytes, 1));
}

void block_give_back(uint8_t* block, uint32_t bytes) {
    if (in_arena(block)) {
        memory.arena.freed[bytes].push_back(block);
    } else {
        std::free(block);
    }
}

// ---- The spill file -----------------------------------------------------------------

bool spill_open() {
    for (int& fd : memory.spill.fds) {
        if (fd < 0) fd = open_temporary_file("tavo-store");
        if (fd < 0) return false;
    }
    return true;
}

void spill_close() {
    spill_rec& spill = memory.spill;
    for (int& fd : spill.fds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    for (uint64_t& bytes : spill.file_bytes) bytes = 0;
    spill.stripes = 0;
    spill.handles = 0;
    spill.resident.clear();
    spill.shown = false;
    disk_give_back(spill.placed_bytes.exchange(0));
}

// The bytes of address space a handle's mapping takes: a spilled handle
// takes whole stripes.
size_t mapped_bytes(const ems_handle_rec& h) {
    const size_t bytes = static_cast<size_t>(h.count) * EMS_PAGE_BYTES;
    return h.spilled ? (bytes + SPILL_STRIPE_BYTES - 1) / SPILL_STRIPE_BYTES * SPILL_STRIPE_BYTES
                     : bytes;
}

// Where stripe `stripe` of all the spill lies: its file and offset in it.
struct stripe_place {
    int fd;
    uint64_t offset;
};
stripe_place place_of_stripe(uint64_t stripe) {
    return {memory.spill.fds[stripe % SPILL_FILES], stripe / SPILL_FILES * SPILL_STRIPE_BYTES};
}

// Whether the disk under the spill file, and what the pager may keep on it,
// have room to place pages ahead.
bool spill_room_ahead() {
    struct statvfs disk;
    if (disk_left() < SPILL_ROOM_AHEAD_BYTES || fstatvfs(memory.spill.fds[0], &disk) != 0) {
        return false;
    }
    return static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize >= SPILL_ROOM_AHEAD_BYTES;
}

// Writes pages [from, to) of a spilled handle whole with zeros; false when
// the disk, or what the pager may keep on it, took fewer.
bool spill_write_zeros(const ems_handle_rec& h, uint32_t from, uint32_t to) {
    static const uint8_t zeros[64 * 1024] = {};
    uint64_t at = static_cast<uint64_t>(from) * EMS_PAGE_BYTES;
    const uint64_t end = static_cast<uint64_t>(to) * EMS_PAGE_BYTES;
    const uint64_t bytes = end - at;
    if (disk_take(bytes, bytes) != bytes) return false;
    while (at < end) {
        const uint64_t within = at % SPILL_STRIPE_BYTES;
        const stripe_place stripe = place_of_stripe(h.first_stripe + at / SPILL_STRIPE_BYTES);
        const uint64_t piece =
            std::min({uint64_t{sizeof zeros}, end - at, SPILL_STRIPE_BYTES - within});
        const ssize_t n = pwrite(stripe.fd, zeros, static_cast<size_t>(piece),
                                 static_cast<off_t>(stripe.offset + within));
        if (n <= 0) {
            disk_give_back(bytes);
            return false;
        }
        at += static_cast<uint64_t>(n);
    }
    memory.spill.placed_bytes.fetch_add(bytes);
    return true;
}

// Gives pages [from, to) of a spilled handle their place on the disk, once
// each: a page the program has written is never written again. Pages that
// another thread is placing are waited for when `wait` is set, else left
// to it. False when the disk has no room for them all.
bool spill_place(ems_handle_rec& h, uint32_t from, uint32_t to, bool wait) {
    std::unique_lock<std::mutex> held(memory.spill.placing);
    for (uint32_t page = from; page < to;) {
        std::atomic<uint8_t>& state = h.place[page];
        if (state == PAGE_PLACED || (state == PAGE_PLACING && !wait)) {
            ++page;
        } else if (state == PAGE_PLACING) {
            memory.spill.placed.wait(held);
        } else {
            uint32_t end = page + 1;
            while (end < to && h.place[end] == PAGE_UNPLACED) ++end;
            for (uint32_t p = page; p < end; ++p) h.place[p] = PAGE_PLACING;
            held.unlock();
            const bool written = spill_write_zeros(h, page, end);
            held.lock();
            for (uint32_t p = page; p < end; ++p)
                h.place[p] = written ? PAGE_PLACED : PAGE_UNPLACED;
            memory.spill.placed.notify_all();
            if (!written) return false;
            page = end;
        }
    }
    return true;
}

// The chunk of a spilled handle that holds a page just shown stays
// resident; the oldest of the others are let go of. Chunks are counted from
// the handle's start and end with it, so that no other mapping is touched.
void spill_touch(const ems_handle_rec& h, uint16_t page) {
    spill_rec& spill = memory.spill;
    const size_t handle_bytes = static_cast<size_t>(h.count) * EMS_PAGE_BYTES;
    const size_t start =
        static_cast<size_t>(page) * EMS_PAGE_BYTES / SPILL_CHUNK_BYTES * SPILL_CHUNK_BYTES;
    spill_chunk chunk{h.pages + start, std::min<size_t>(SPILL_CHUNK_BYTES, handle_bytes - start)};
    for (const spill_chunk& kept : spill.resident)
        if (kept.start == chunk.start) return;
    spill.resident.push_back(chunk);
    if (spill.resident.size() <= SPILL_RESIDENT_CHUNKS) return;
    (void)madvise(spill.resident.front().start, spill.resident.front().bytes, MADV_DONTNEED);
    spill.resident.pop_front();
}

// Forgets the resident chunks inside a spilled handle that goes away.
void spill_forget(const ems_handle_rec& h) {
    spill_rec& spill = memory.spill;
    const uint8_t* end = h.pages + static_cast<size_t>(h.count) * EMS_PAGE_BYTES;
    std::erase_if(spill.resident, [&](const spill_chunk& chunk) {
        return chunk.start >= h.pages && chunk.start < end;
    });
    if (--spill.handles == 0) {
        // Nothing lives in the files any more: their blocks go back to the disk.
        for (unsigned n = 0; n < SPILL_FILES; ++n)
            if (ftruncate(spill.fds[n], 0) == 0) spill.file_bytes[n] = 0;
        spill.stripes = 0;
        spill.shown = false;
        disk_give_back(spill.placed_bytes.exchange(0));
    }
}

// A handle of `bytes` in the spill files, in the stripes after the handles
// before it; null when the files cannot be made, grown or mapped.
uint8_t* spill_map(size_t bytes, uint64_t* first_stripe) {
    if (!spill_open()) return nullptr;
    spill_rec& spill = memory.spill;
    const uint64_t stripes = (bytes + SPILL_STRIPE_BYTES - 1) / SPILL_STRIPE_BYTES;
    const size_t span = static_cast<size_t>(stripes * SPILL_STRIPE_BYTES);
    void* space =
        mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (space == MAP_FAILED) return nullptr;
    auto* base = static_cast<uint8_t*>(space);
    for (uint64_t n = 0; n < stripes; ++n) {
        const uint64_t stripe = spill.stripes + n;
        const stripe_place place = place_of_stripe(stripe);
        // A file grows without taking blocks: a page takes its own when it
        // is placed. A mapping past a file's end could not be touched at all.
        uint64_t& file_bytes = spill.file_bytes[stripe % SPILL_FILES];
        const uint64_t wanted = place.offset + SPILL_STRIPE_BYTES;
        if (wanted > file_bytes) {
            if (ftruncate(place.fd, static_cast<off_t>(wanted)) != 0) {
                munmap(space, span);
                return nullptr;
            }
            file_bytes = wanted;
        }
        if (mmap(base + n * SPILL_STRIPE_BYTES, SPILL_STRIPE_BYTES, PROT_READ | PROT_WRITE,
                 MAP_SHARED | MAP_FIXED | MAP_NORESERVE, place.fd,
                 static_cast<off_t>(place.offset)) == MAP_FAILED) {
            munmap(space, span);
            return nullptr;
        }
    }
    *first_stripe = spill.stripes;
    spill.stripes += stripes;
    spill.handles++;
    return base;
}

}  // namespace

namespace {

std::string temporary_directory() {
    const char* directory = std::getenv("TMPDIR");
    return directory != nullptr && *directory ? directory : "/tmp";
}

// What the pager keeps in the temporary directory (a pipe's spool, the
// spilled store), against its limit. Taken and given back by the spool's
// thread and the committer's workers as well as the program.
struct disk_rec {
    std::atomic<uint64_t> limit{UINT64_MAX};
    std::atomic<uint64_t> in_use{0};
};
disk_rec disk;

}  // namespace

void disk_start(uint64_t limit_bytes) {
    disk.limit.store(limit_bytes);
    disk.in_use.store(0);
}

uint64_t disk_limit_from_environment() {
    uint64_t limit = 0;
    if (environment_amount("TAVODISK", MIB, &limit)) return limit;
    struct statvfs free_space;
    if (statvfs(temporary_directory().c_str(), &free_space) != 0) return UINT64_MAX;
    return static_cast<uint64_t>(free_space.f_bavail) * free_space.f_frsize / 4;
}

uint64_t disk_take(uint64_t least, uint64_t most) {
    uint64_t used = disk.in_use.load();
    for (;;) {
        const uint64_t limit = disk.limit.load();
        const uint64_t left = used < limit ? limit - used : 0;
        if (left < least) return 0;
        const uint64_t taken = most < left ? most : left;
        if (disk.in_use.compare_exchange_weak(used, used + taken)) return taken;
    }
}

void disk_give_back(uint64_t bytes) {
    uint64_t used = disk.in_use.load();
    while (!disk.in_use.compare_exchange_weak(used, bytes < used ? used - bytes : 0)) {
    }
}

uint64_t disk_left() {
    const uint64_t used = disk.in_use.load();
    const uint64_t limit = disk.limit.load();
    return used < limit ? limit - used : 0;
}

uint64_t disk_in_use() {
    return disk.in_use.load();
}

int open_temporary_file(const char* prefix) {
    std::string name = temporary_directory() + "/" + prefix + "-XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

// ---- The address space ------------------------------------------------------------

void memory_start(uint64_t cap_bytes) {
    for (size_t h = 0; h < memory.handles.size(); ++h) {
        ems_handle_rec& handle = memory.handles[h];
        if (!handle.in_use) continue;
        if (memory.ems_committer.base() == handle.pages) memory.ems_committer.stop();
        munmap(handle.pages, mapped_bytes(handle));
    }
    if (memory.blocks) {
        for (uint32_t segment = 0; segment < 65536; ++segment) {
            const block_rec& block = memory.blocks[segment];
            if (block.memory != nullptr && !in_arena(block.memory)) std::free(block.memory);
        }
    }
    arena_release();
    spill_close();
    memory.cap = cap_bytes;
    memory.in_use = 0;
    memory.scratch = std::make_unique<uint8_t[]>(SEGMENT_BYTES * 2);
    scratch_address = reinterpret_cast<uintptr_t>(memory.scratch.get());
    if (quarters_mapped) std::memset(quarter_distance, 0, sizeof quarter_distance);
    quarters_mapped = false;
    build_low_memory();
    memory.blocks = zeroed<block_rec>(65536);
    // Segments are handed out from the lowest up, those given back first;
    // none is listed at the start, which would cost every start a list of
    // 65,000 entries.
    memory.free_segments.clear();
    memory.next_fresh = SEGMENT_FIRST_BLOCK;
    memory.handles.clear();
    memory.handles.resize(EMM_HANDLES + 1);
    arena_start(cap_bytes);
}

uint64_t memory_cap_from_environment() {
    uint64_t cap = 0;
    if (environment_amount("TAVOMEM", MIB, &cap)) return cap;
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return 256 * MIB;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) / 4;
}

uint8_t* low_memory() {
    return memory.low.get();
}

uint64_t memory_in_use() {
    return memory.in_use;
}

bool memory_past_cap() {
    return memory.spill.shown;
}

void memory_stop_threads() {
    memory.ems_committer.stop();
    memory.arena.committer.stop();
}

void map_segment(uint16_t segment, uint8_t* base, uint32_t bytes) {
    for (uint32_t quarter = 0; quarter < 4; ++quarter) {
        bool inside = base != nullptr && quarter * QUARTER_BYTES < bytes;
        set_quarter_base(static_cast<uint32_t>(segment) << 2 | quarter,
                         inside ? base + quarter * QUARTER_BYTES : memory.scratch.get());
    }
}

uint8_t* far_bytes(far_addr a, uint16_t) {
    return quarter_base(static_cast<uint32_t>(a.segment) << 2 | a.offset >> 14) +
           (a.offset & (QUARTER_BYTES - 1));
}

far_addr get_interrupt_vector(uint8_t n) {
    const uint8_t* entry = memory.low.get() + n * 4;
    return far_addr{static_cast<uint16_t>(entry[0] | entry[1] << 8),
                    static_cast<uint16_t>(entry[2] | entry[3] << 8)};
}

// ---- Memory blocks and the heap ------------------------------------------------------

namespace {

// The segment the next block gets, without taking it: 0 when none is left.
uint16_t free_segment() {
    if (!memory.free_segments.empty()) return memory.free_segments.back();
    while (memory.next_fresh <= 0xFFFF && segment_is_reserved(memory.next_fresh))
        memory.next_fresh++;
    return memory.next_fresh <= 0xFFFF ? static_cast<uint16_t>(memory.next_fresh) : 0;
}

void take_segment() {
    if (!memory.free_segments.empty()) {
        memory.free_segments.pop_back();
    } else {
        memory.next_fresh++;
    }
}

}  // namespace

far_addr dos_alloc(uint16_t paragraphs) {
    uint32_t bytes = paragraphs == 0 ? 16 : static_cast<uint32_t>(paragraphs) * 16;
    const uint16_t segment = free_segment();
    if (segment == 0 || !reserve(bytes)) return FAR_NONE;
    uint8_t* block = block_take(bytes);
    if (block == nullptr) {
        unreserve(bytes);
        return FAR_NONE;
    }
    take_segment();
    memory.blocks[segment] = block_rec{block, bytes};
    map_segment(segment, block, bytes);
    return far_addr{0, segment};
}

void dos_free(far_addr block) {
    block_rec& b = memory.blocks[block.segment];
    if (b.memory == nullptr) return;
    block_give_back(b.memory, b.bytes);
    unreserve(b.bytes);
    b = block_rec{nullptr, 0};
    map_segment(block.segment, nullptr, 0);
    memory.free_segments.push_back(block.segment);
}

namespace {
// Each heap block starts with its size, so that freeing can count it back.
constexpr size_t HEAP_HEADER = 16;
}  // namespace

void* heap_alloc(size_t bytes) {
    if (!reserve(bytes + HEAP_HEADER)) return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(bytes + HEAP_HEADER));
    if (block == nullptr) {
        unreserve(bytes + HEAP_HEADER);
        return nullptr;
    }
    std::memcpy(block, &bytes, sizeof bytes);
    return block + HEAP_HEADER;
}

void heap_free(void* block) {
    if (block == nullptr) return;
    uint8_t* start = static_cast<uint8_t*>(block) - HEAP_HEADER;
    size_t bytes;
    std::memcpy(&bytes, start, sizeof bytes);
    unreserve(bytes + HEAP_HEADER);
    std::free(start);
}

// ---- Expanded memory -------------------------------------------------------------

uint8_t emm_page_frame(uint16_t* segment) {
    *segment = SEGMENT_EMS_FRAME;
    return EMS_OK;
}

// While memory is free, the pages it has; past the cap, as many as a
// handle can have, for the spill file (the disk decides page by page).
uint8_t emm_unallocated_pages(uint16_t* pages) {
    uint64_t free_bytes = memory.cap > memory.in_use ? memory.cap - memory.in_use : 0;
    uint64_t count = free_bytes / EMS_PAGE_BYTES;
    if (count == 0) count = 0xFFFF;
    *pages = static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count);
    return EMS_OK;
}

uint8_t emm_allocate(uint16_t pages, uint16_t* handle) {
    if (pages == 0) return EMS_ZERO_PAGES;
    uint16_t number = 1;
    while (number <= EMM_HANDLES && memory.handles[number].in_use) ++number;
    if (number > EMM_HANDLES) return EMS_NO_HANDLES;
    size_t bytes = static_cast<size_t>(pages) * EMS_PAGE_BYTES;
    ems_handle_rec made{.in_use = true, .count = pages};
    if (reserve(bytes)) {
        // Address space only: a page takes memory when it is first written.
        void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED) {
            unreserve(bytes);
            return EMS_NOT_ENOUGH_FREE;
        }
        made.pages = static_cast<uint8_t*>(mapping);
        // A store takes its handles one after the other, so the newest big
        // one is where the next pages are wanted.
        if (pages >= PREFAULT_LEAST_PAGES) memory.ems_committer.start(made.pages, bytes);
    } else {
        made.pages = spill_map(bytes, &made.first_stripe);
        if (made.pages == nullptr) return EMS_NOT_ENOUGH_FREE;
        made.spilled = true;
        made.place = std::make_unique<std::atomic<uint8_t>[]>(pages);
        // Pages are committed ahead once they have their place, and only
        // while the disk has room to spare.
        if (pages >= PREFAULT_LEAST_PAGES) {
            auto place_ahead = [number](size_t from, size_t to) {
                return spill_room_ahead() &&
                       spill_place(
                           memory.handles[number], static_cast<uint32_t>(from / EMS_PAGE_BYTES),
                           static_cast<uint32_t>((to + EMS_PAGE_BYTES - 1) / EMS_PAGE_BYTES),
                           false);
            };
            memory.ems_committer.start(made.pages, bytes, place_ahead,
                                       {SPILL_STRIPE_BYTES, SPILL_AHEAD_BYTES});
        }
    }
    memory.handles[number] = std::move(made);
    *handle = number;
    return EMS_OK;
}

uint8_t emm_map(uint8_t slot, uint16_t page, uint16_t handle) {
    ems_handle_rec* h = handle_of(handle);
    if (h == nullptr) return EMS_BAD_HANDLE;
    if (slot >= EMS_SLOTS) return EMS_BAD_SLOT;
    if (page == EMS_NO_PAGE) {
        set_slot_base(slot, memory.scratch.get());
        return EMS_OK;
    }
    if (page >= h->count) return EMS_BAD_LOGICAL_PAGE;
    uint8_t* base = h->pages + static_cast<size_t>(page) * EMS_PAGE_BYTES;
    if (h->spilled) {
        if (h->place[page] != PAGE_PLACED && !spill_place(*h, page, page + 1u, true))
            return EMS_NOT_ENOUGH_FREE;
        spill_touch(*h, page);
        memory.spill.shown = true;
    }
    set_slot_base(slot, base);
    if (memory.ems_committer.base() == h->pages)
        memory.ems_committer.reach(static_cast<size_t>(page + 1) * EMS_PAGE_BYTES);
    return EMS_OK;
}

uint8_t emm_release(uint16_t handle) {
    ems_handle_rec* h = handle_of(handle);
    if (h == nullptr) return EMS_BAD_HANDLE;
    unmap_handle(*h);
    size_t bytes = static_cast<size_t>(h->count) * EMS_PAGE_BYTES;
    if (memory.ems_committer.base() == h->pages) memory.ems_committer.stop();
    munmap(h->pages, mapped_bytes(*h));
    if (h->spilled) {
        spill_forget(*h);
    } else {
        unreserve(bytes);
    }
    *h = ems_handle_rec{};
    return EMS_OK;
}

uint8_t emm_set_name(uint16_t handle, const char name[8]) {
    ems_handle_rec* h = handle_of(handle);
    if (h == nullptr) return EMS_BAD_HANDLE;
    std::memcpy(h->name, name, 8);
    return EMS_OK;
}
