// The console session: what the program changes on the user's console at start, and puts
// back at the end, whatever the way to the end.
#pragma once

namespace vant {

class Session {
 public:
  virtual ~Session() = default;

  // Takes over the console: keys raw, the cursor hidden, the screen ready for the text page.
  // Everything changed is recorded for Restore. Called once, after the start-up checks.
  virtual void Begin() = 0;

  // Puts back everything that Begin changed. The text stays on the screen, and the cursor is
  // shown at the program's cursor in the shape it had at start. Safe to call more than once.
  virtual void Restore() = 0;
};

} // namespace vant
