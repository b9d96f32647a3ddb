// The host's fatal exit.
#include <cstdio>
#include <cstdlib>

#include "platform/host_contract.h"
#include "host/host_exit.h"
#include "host/host_report.h"
#include "host/sdl_message_box.h"

void Die(const char *message) {
  host_report_fatal(message);
  // A SIGTERM or Ctrl+C while the box is open closes it and ends the program here.
  sdl_show_simple_message_box(kSdlMessageBoxError, g_window_title, message ? message : "(null)", true);
  std::fprintf(stderr, "Error: %s\n", message ? message : "(null)");
  // The exit handlers run, so the run report records the fatal message.
  std::exit(1);
}
