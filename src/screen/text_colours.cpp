// Colours as programs ask a terminal for them, turned into PC attributes.
#include "screen/text_colours.h"

namespace {

constexpr uint8_t INTENSITY = 0x08;
constexpr uint8_t BOLD_ON_BRIGHT = 0x0E;    // yellow
constexpr uint8_t UNDERLINED_PLAIN = 0x0B;  // light cyan

// PC colours (blue is 1, red 4) against ANSI colours (red is 1, blue 4):
// the low three bits trade places; the same table goes either way.
constexpr uint8_t SWAP_RED_BLUE[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t pc_of_ansi(uint8_t ansi) {
    return static_cast<uint8_t>(SWAP_RED_BLUE[ansi & 7] | (ansi & INTENSITY));
}

// The 16 colours as a VGA shows them, in PC order, 8 bits each.
constexpr uint8_t PC_RGB[16][3] = {
    {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
    {170, 0, 0},    {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
    {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};

// Red, green and blue of one of the 240 colours above the 16 of xterm's
// palette: a 6x6x6 cube, then 24 greys.
void rgb_of_index(uint8_t index, uint8_t* rgb) {
    if (index >= 232) {
        const uint8_t grey = static_cast<uint8_t>(8 + (index - 232) * 10);
        rgb[0] = rgb[1] = rgb[2] = grey;
        return;
    }
    constexpr uint8_t LEVELS[6] = {0, 95, 135, 175, 215, 255};
    const uint8_t cube = static_cast<uint8_t>(index - 16);
    rgb[0] = LEVELS[cube / 36];
    rgb[1] = LEVELS[cube / 6 % 6];
    rgb[2] = LEVELS[cube % 6];
}

uint8_t nearest_pc(const uint8_t* rgb) {
    uint8_t best = 0;
    uint32_t best_distance = UINT32_MAX;
    for (uint8_t colour = 0; colour < 16; colour++) {
        uint32_t distance = 0;
        for (int i = 0; i < 3; i++) {
            const int d = rgb[i] - PC_RGB[colour][i];
            distance += static_cast<uint32_t>(d * d);
        }
        if (distance < best_distance) {
            best_distance = distance;
            best = colour;
        }
    }
    return best;
}

// The PC colour of an indexed or RGB colour.
uint8_t pc_colour(const text_colour& colour) {
    if (colour.kind == COLOUR_INDEXED && colour.value[0] < 16) return pc_of_ansi(colour.value[0]);
    uint8_t rgb[3];
    if (colour.kind == COLOUR_INDEXED) {
        rgb_of_index(colour.value[0], rgb);
    } else {
        rgb[0] = colour.value[0];
        rgb[1] = colour.value[1];
        rgb[2] = colour.value[2];
    }
    return nearest_pc(rgb);
}

cell_colour cell_colour_of(const text_colour& colour, uint8_t plain_kind) {
    if (colour.kind == COLOUR_DEFAULT) return cell_colour{plain_kind, {0, 0, 0}, 0};
    const uint8_t kind = colour.kind == COLOUR_INDEXED ? CELL_INDEXED : CELL_RGB;
    return cell_colour{kind,
                       {colour.value[0], colour.value[1], colour.value[2]},
                       pc_of_ansi(pc_colour(colour))};
}

}  // namespace

uint8_t attribute_for(const text_style& style, uint8_t plain_attr) {
    const bool plain_fore = style.fore.kind == COLOUR_DEFAULT;
    uint8_t fore = plain_fore ? plain_attr & 0x0F : pc_colour(style.fore);
    uint8_t back = style.back.kind == COLOUR_DEFAULT ? plain_attr >> 4 : pc_colour(style.back);
    if (style.emphasis & EMPHASIS_BOLD) {
        if ((fore & INTENSITY) == 0) {
            fore |= INTENSITY;
        } else if (plain_fore) {
            fore = BOLD_ON_BRIGHT;
        }
    }
    if ((style.emphasis & EMPHASIS_UNDERLINE) && plain_fore) fore = UNDERLINED_PLAIN;
    if (style.emphasis & EMPHASIS_REVERSE) {
        const uint8_t swapped = fore;
        fore = back;
        back = swapped;
    }
    return static_cast<uint8_t>(back << 4 | fore);
}

cell_style cell_style_for(const text_style& style, uint8_t plain_attr) {
    cell_style shown{cell_colour_of(style.fore, CELL_PLAIN_FORE),
                     cell_colour_of(style.back, CELL_PLAIN_BACK), 0, plain_attr};
    if (style.emphasis & EMPHASIS_REVERSE) {
        const cell_colour swapped = shown.fore;
        shown.fore = shown.back;
        shown.back = swapped;
    }
    if (style.emphasis & EMPHASIS_BOLD) shown.emphasis |= CELL_BOLD;
    if (style.emphasis & EMPHASIS_UNDERLINE) shown.emphasis |= CELL_UNDERLINE;
    return shown;
}
