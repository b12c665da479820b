#pragma once
// The run's four answers: the console dialogue that asks for them, their
// checks, and a classification run from checked answers with its outcome
// as an exit status.

#include <cstdio>
#include <string>

#include "driver/driver.h"

namespace arcs {

// The answers each question accepts, as the messages name them.
inline constexpr const char* accepted_listing = "1 for the A-list, 2 for the B-list";
inline constexpr const char* accepted_q =
    "a field order: 2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 19, 23, 25, 27, 29, 31 or 32";
inline constexpr const char* accepted_r = "1 .. 7";

// "<name> = <value> is not accepted (accepted: <accepted>)".
std::string rejected(const char* name, int value, const std::string& accepted);

// Runs the classification of checked answers, printing its lines (or, with
// --quiet, its final lists at the end). Returns the exit status: 0, 1 when
// the run failed, 128 + the signal when a stop ended it.
int run_checked(const run_answers& a, run_options options);

// The dialogue: the four questions on the console, the run, and the final
// prompt. Returns the exit status.
int run_dialogue(const run_options& options);

}  // namespace arcs
