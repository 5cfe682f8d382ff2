// Committing the pages of a big mapping ahead of the program, on a thread of
// its own.
//
// A store that fills a gigabyte of fresh pages spends about as long in the
// kernel, having each page faulted in and cleared, as it spends building its
// lines. Another core can take the faults before the program gets there:
// while the program works at some offset of the region, the pages up to a
// little beyond it are committed (MADV_POPULATE_WRITE, which never writes
// into a page the program has filled). The distance ahead grows with the
// offset reached, up to a few MB, so a small store stays small. The thread
// sleeps when it is not needed and is gone once the region is.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts committing ahead in [base, base + bytes); at most one region at a
// time: a second start while one is active does nothing.
void prefault_start(uint8_t* base, size_t bytes);
// The program works at `offset` of the region at base.
void prefault_reach(const uint8_t* base, size_t offset);
// Before the region at base is unmapped: waits until the thread has let go
// of it. Nothing for any other address.
void prefault_stop(const uint8_t* base);
