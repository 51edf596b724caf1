/* main of every program: the host layer's entry, which calls the program's emu_main. Programs add this file to
 * their own executables (it is not part of the platform_host library). */
#include "platform/host/host_entry.h"

int main(int argc, char **argv) { return host_main(argc, argv); }
