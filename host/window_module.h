#pragma once
// The window front end lives in a shared library of its own (libnorvik-window.so), loaded by the
// program only when a window is wanted, so that the headless server maps no Qt library. The
// library takes the process-wide objects, the listener and the devices from the program, which
// exports them; it holds only the windows and dialogs. Its one export hands over these steps.
extern "C" {

struct TWindowFrontEnd {
  // Opens the display for the window (the application object takes `argc` and `argv` and may
  // remove its own options; `argc` must outlive CloseDisplay). When the display cannot be
  // opened, says so on standard error in one line naming --headless and ends the process.
  void (*OpenDisplay)(int* argc, char** argv, const char* programName);
  // Shows `message` (UTF-8) in the standard error box and returns when it has been closed.
  void (*ShowError)(const char* message);
  // Runs the interface in the main window until the window has been closed.
  void (*RunInterface)(void);
  // Closes the display; nothing when it is not open.
  void (*CloseDisplay)(void);
};

// The module's only export.
const TWindowFrontEnd* NorvikWindowFrontEnd(void);
}

// The module's file name and the export the program looks up.
inline constexpr const char* kWindowModuleFileName = "libnorvik-window.so";
inline constexpr const char* kWindowFrontEndExport = "NorvikWindowFrontEnd";
