// SDL's versions and current drivers, for the run report.
#pragma once

struct SdlVersions {
  unsigned compiled[3];  // the headers the program was built with
  unsigned linked[3];    // the library it runs with
  const char *video_driver;  // "(none)" when none is current
  const char *audio_driver;
};
// Reads only values SDL already holds, so the fault handler may call it.
void sdl_report_versions(SdlVersions *out);
