// The process entry point does nothing but start the application.
#include "platform/linux/linux_main.hpp"

int main(int argc, char** argv) { return morvane::linux_main(argc, argv); }
