#include "driver/driver.h"
#include "driver/signals.h"

int main(int argc, char** argv) {
  arcs::open_standard_descriptors();
  return arcs::run_program(argc, argv);
}
