// The colours and emphasis of stored text on the screen: the nearest PC
// text attribute for the cells, and the colours as they were asked for, for
// a machine that can show more.
#pragma once

#include <cstdint>

#include "platform/video.h"
#include "text/line_style.h"

// The attribute of text in `style`, where `plain_attr` is the text's own.
// Each colour becomes the nearest of the 16; bold text is bright (yellow
// when the text's colour already is), underlined text in the text's colour
// light cyan, since a PC's colour screen has no underline.
uint8_t attribute_for(const text_style& style, uint8_t plain_attr);

// The same as the platform is told it (show_cell_style).
cell_style cell_style_for(const text_style& style, uint8_t plain_attr);
