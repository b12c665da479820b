#pragma once
// What the tests of runs under mpirun share: the launcher the build found
// (ARCS_MPIEXEC_PATH, which each such test defines) and the lines of a
// run's standard error that the program wrote, among mpirun's own.

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace arcs::test {

// mpiexec (ARCS_MPIEXEC, else the one the build found); empty without MPI.
inline std::string launcher() {
  const char* value = std::getenv("ARCS_MPIEXEC");
  return value && *value ? value : ARCS_MPIEXEC_PATH;
}

// The lines of `text` that the program wrote (mpirun adds its own).
inline std::vector<std::string> program_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("arcs: ", 0) == 0) lines.push_back(line);
  return lines;
}

}  // namespace arcs::test
