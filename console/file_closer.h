// What the program's end needs of its files: that every open one can be closed.
#pragma once

namespace vant {

// Where the program's open files are closed at the end.
class FileCloser {
 public:
  virtual ~FileCloser() = default;
  virtual void CloseAll() = 0;
};

} // namespace vant
