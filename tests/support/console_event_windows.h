#pragma once

// A console event raised in a process as the console raises it, for tests under headless Wine,
// which has no console to raise one.

#include <windows.h>

// Starts in `process` the thread that the system starts there for a console event: kernelbase's
// CtrlRoutine with the event as its argument, which calls the handlers the process registered
// (SetConsoleCtrlHandler), the last registered first, until one returns TRUE. System libraries
// lie at one address in every process of a session, so this process's CtrlRoutine is the
// other's. False when the thread could not be started.
inline bool RaiseConsoleEvent(HANDLE process, DWORD event) {
  const HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll");
  void* const routine = kernelbase == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(kernelbase, "CtrlRoutine"));
  if (routine == nullptr) return false;
  HANDLE thread = CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(routine),
                                     reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}
