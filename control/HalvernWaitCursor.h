// The counted wait cursor. Start shows the busy cursor over the whole
// program and Stop takes it away again; nested Start/Stop pairs keep it up
// until the outermost Stop, so that a routine that shows it can call another
// that does too. A Stop without a Start does nothing.
//
// THalvernWaitCursorScope starts it for the life of the object, so that every
// way out of a block removes it.
#pragma once

#include <cstdint>

class THalvernWaitCursor {
 public:
  // The one instance, made at its first use.
  static THalvernWaitCursor& Instance();

  THalvernWaitCursor(const THalvernWaitCursor&) = delete;
  THalvernWaitCursor& operator=(const THalvernWaitCursor&) = delete;

  void Start();
  void Stop();
  int32_t WaitCount() const { return FWaitCount; }

 private:
  THalvernWaitCursor() = default;

  int32_t FWaitCount = 0;
};

class THalvernWaitCursorScope {
 public:
  THalvernWaitCursorScope() { THalvernWaitCursor::Instance().Start(); }
  ~THalvernWaitCursorScope() { THalvernWaitCursor::Instance().Stop(); }
  THalvernWaitCursorScope(const THalvernWaitCursorScope&) = delete;
  THalvernWaitCursorScope& operator=(const THalvernWaitCursorScope&) = delete;
};
