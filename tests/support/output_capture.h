// Standard error or standard output captured from construction until take().
// gtest allows one capture of a stream at a time and aborts the program when
// a second starts: a capture not yet taken ends with the object, so that an
// ASSERT_ failing inside one leaves the next test free to capture.
#pragma once

#include <gtest/gtest.h>

#include <string>

template <void (*Start)(), std::string (*Finish)()>
class OutputCapture {
 public:
  OutputCapture() { Start(); }
  ~OutputCapture() {
    if (open_) Finish();
  }
  OutputCapture(const OutputCapture &) = delete;
  OutputCapture &operator=(const OutputCapture &) = delete;

  // What was printed since the start; the capture ends.
  std::string take() {
    open_ = false;
    return Finish();
  }

 private:
  bool open_ = true;
};

using StderrCapture = OutputCapture<testing::internal::CaptureStderr, testing::internal::GetCapturedStderr>;
using StdoutCapture = OutputCapture<testing::internal::CaptureStdout, testing::internal::GetCapturedStdout>;
