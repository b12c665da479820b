#include "mpi/protocol.h"

#include <cstdlib>
#include <string>

#include "base/clock.h"

namespace arcs::mpi_internal {

double rank_timeout_seconds() {
  const char* text = std::getenv("ARCS_RANK_TIMEOUT");
  if (text && *text) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (*end == '\0' && seconds > 0) return seconds;
  }
  return 120;
}

void send_empty(int rank, int tag) {
  MPI_Send(nullptr, 0, MPI_BYTE, rank, tag, MPI_COMM_WORLD);
}

template <class Bytes>
received receive_any(int source, Bytes& bytes, double limit_seconds) {
  int flag = 0;
  MPI_Status status;
  MPI_Message message;
  MPI_Improbe(source, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &message, &status);
  if (!flag) return {};
  int size = 0;
  MPI_Get_count(&status, MPI_BYTE, &size);
  bytes.resize(static_cast<std::size_t>(size));
  MPI_Request request;
  MPI_Imrecv(bytes.data(), size, MPI_BYTE, &message, &request);
  const double start = monotonic_seconds();
  for (int done = 0;;) {
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
    if (done) break;
    if (monotonic_seconds() - start > limit_seconds) {
      // Left pending: the run ends on the lost rank.
      return {tag_incomplete, status.MPI_SOURCE};
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return {status.MPI_TAG, status.MPI_SOURCE};
}

template received receive_any(int, std::vector<char>&, double);
template received receive_any(int, std::string&, double);

}  // namespace arcs::mpi_internal
