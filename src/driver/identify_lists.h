#pragma once
// Which lists of a directory --identify takes its class numbers from: those
// that a manifest there names with their size and SHA-256, as the run that
// wrote them left them, in the listing of the identification.

#include <string>

#include "identify/identify.h"

namespace arcs {

// The voucher of the lists in `directory` ("" for the current one) for
// identifications in `listing`. The manifests are read when the first list
// is asked about.
list_voucher manifest_voucher(const std::string& directory, int listing);

}  // namespace arcs
