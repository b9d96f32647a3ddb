// The few SDL calls the report and the fatal exit need.
#pragma once

struct SdlVersions {
  unsigned compiled[3];  // the headers the program was built with
  unsigned linked[3];    // the library it runs with
  const char *video_driver;  // "(none)" when none is current
  const char *audio_driver;
};
// Reads only values SDL already holds, so the fault handler may call it.
void sdl_report_versions(SdlVersions *out);

// An error message box; nothing when no display can show it (headless and
// test runs must never wait on a dialog).
void sdl_show_error_box(const char *title, const char *message);
