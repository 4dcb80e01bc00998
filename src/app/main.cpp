#include "app/pApplication.h"

int main(int argc, char **argv) { return RunSonavel(argc, argv); }
