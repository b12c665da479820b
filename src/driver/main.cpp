#include "driver/driver.h"

int main(int argc, char** argv) { return arcs::run_program(argc, argv); }
