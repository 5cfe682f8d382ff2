// The cells an East Asian Ambiguous character takes on the terminal (one
// or two: terminals set up for East Asian text draw them wide). TAVOAMBIGUOUS
// (1 or 2) says so where it is set; else the terminal is asked as the
// screen is taken: one such character is written on the second row and the
// cursor's column is asked for (a cursor-position report), and the column
// it answers gives the cells. Until an answer comes, and where none comes,
// the character takes one cell. Asking never waits: the answer is read with
// the keys, whenever it comes.
#pragma once

#include <cstdint>
#include <string>

// Reads TAVOAMBIGUOUS and forgets any answer.
void ambiguous_start();
// The cells in force: the variable's, else the terminal's answer, else 1.
uint8_t host_ambiguous_cells();
// True when the variable or the terminal's answer gave them.
bool host_ambiguous_known();
// The bytes that ask a terminal of `columns` x `rows`, written after the
// screen is taken and before the device attributes are asked for (whose
// answer comes after this one's); empty where the variable answers, or the
// screen is too small for a report that tells the cells. The screen is
// cleared after them, which wipes the character written.
std::string ambiguous_probe(uint16_t columns, uint16_t rows);
// A cursor-position report (row and column, 1 for the first): where it
// answers the probe, the column after the character gives the cells. True
// when that changes the cells of an ambiguous character in the text laid
// out already, which is then to be laid out again, as after a resize.
bool ambiguous_answered(unsigned row, unsigned column);
