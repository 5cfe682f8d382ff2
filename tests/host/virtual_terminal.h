// A terminal for tests: libvterm's state machine fed with the bytes the host
// writes, read back cell by cell.
#pragma once

#include <vterm.h>

#include <string>

// Runs bytes through libvterm and lets a test ask what the screen then shows. feed passes bytes
// in, and the readers fetch cells, text and cursor position from libvterm when called. Cursor
// visibility and the alternate screen arrive by callback instead and are kept in two flags. The
// object owns the VTerm, and libvterm holds its address, so it can be neither copied nor moved.
class virtual_terminal {
  public:
    virtual_terminal(int rows, int columns) : vt_(vterm_new(rows, columns)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &virtual_terminal::set_property;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        // Without this libvterm refuses the switch to the alternate screen, and alternate_screen_
        // would stay false.
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~virtual_terminal() { vterm_free(vt_); }
    virtual_terminal(const virtual_terminal&) = delete;
    virtual_terminal& operator=(const virtual_terminal&) = delete;

    void feed(const std::string& bytes) {
        vterm_input_write(vt_, bytes.data(), bytes.size());
        vterm_screen_flush_damage(screen_);
    }
    void resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }
    int rows() const {
        int rows = 0, columns = 0;
        vterm_get_size(vt_, &rows, &columns);
        return rows;
    }
    int columns() const {
        int rows = 0, columns = 0;
        vterm_get_size(vt_, &rows, &columns);
        return columns;
    }

    VTermScreenCell cell(int row, int column) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
        return c;
    }
    // The character shown in a cell; a blank for an empty one.
    uint32_t character(int row, int column) const {
        // Takes the first code point only; combining marks follow it in chars.
        uint32_t c = cell(row, column).chars[0];
        return c == 0 ? ' ' : c;
    }
    std::string row_text(int row) const {
        char text[2048];
        // The end row is exclusive, so row + 1 selects one line. The text is UTF-8: a kanji is
        // three bytes for two cells.
        size_t length = vterm_screen_get_text(screen_, text, sizeof text,
                                              VTermRect{row, row + 1, 0, columns()});
        return std::string(text, length);
    }
    VTermPos cursor() const {
        VTermPos at{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &at);
        return at;
    }
    bool cursor_visible() const { return cursor_visible_; }
    bool alternate_screen() const { return alternate_screen_; }

  private:
    // Static, as a C callback has no this; user brings back the pointer given at registration.
    // Returning 1 accepts the property.
    static int set_property(VTermProp property, VTermValue* value, void* user) {
        auto* self = static_cast<virtual_terminal*>(user);
        if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
        if (property == VTERM_PROP_ALTSCREEN) self->alternate_screen_ = value->boolean != 0;
        return 1;
    }

    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    bool cursor_visible_ = true;
    bool alternate_screen_ = false;
};
