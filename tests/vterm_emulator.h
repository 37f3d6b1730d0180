// A libvterm terminal set up as the terminal renderer sets up the user's: for the tests and the
// fuzz target that apply the frame writer's bytes to a real emulator.
#pragma once

#include <vterm.h>

#include <string>

namespace vant {

// A terminal of rows x cols set up as the terminal renderer sets it up: autowrap off, the
// cursor hidden.
class Emulator {
 public:
  Emulator(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_reset(screen_, 1);
    Feed("\x1b[?7l\x1b[?25l\x1b[0m");
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void Resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
  }
  char32_t At(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  }
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  bool visible = false;
  int shape = 0;

 private:
  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* e = static_cast<Emulator*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) e->visible = val->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) e->shape = val->number;
    return 1;
  }
  static constexpr VTermScreenCallbacks kCallbacks = {
      nullptr, nullptr, nullptr, &Emulator::SetTermProp, nullptr, nullptr, nullptr, nullptr,
  };

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int cols_;
};

} // namespace vant
