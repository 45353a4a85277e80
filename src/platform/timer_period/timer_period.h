#pragma once

// A program that paces itself in waits of a few milliseconds asks for the system's finest
// timer while it runs: Windows rounds each Sleep up to its default 15.6 ms tick otherwise. Only
// programs ask for it; the library never does, since the setting holds for the whole system.
class FineTimerPeriod {
 public:
  FineTimerPeriod();
  ~FineTimerPeriod();
  FineTimerPeriod(const FineTimerPeriod&) = delete;
  FineTimerPeriod& operator=(const FineTimerPeriod&) = delete;

  // Whether the system granted it (always, where sleeps are fine already).
  bool granted() const { return granted_; }

 private:
  bool granted_ = false;
};
