// umbravex: mirrors a remote monitoring site into a core in this process.
#include "umbravex.h"

int main(int argc, char **argv) { return umbravex_main(argc, argv); }
