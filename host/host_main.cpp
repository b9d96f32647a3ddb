// The program's entry: this title's descriptor handed to the desktop host.
#include "host/desktop_main.h"
#include "host/kelm_game.h"

int main(int argc, char **argv) { return tarvix_desktop_main(&kVaskDescriptor, argc, argv); }
