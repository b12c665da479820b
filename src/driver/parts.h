#pragma once
// The final dimension of a classification in parts, for array jobs with no
// MPI between them: part I of M extends and rejects the records of the list
// of dimension r - 1 dealt to it, and writes its classes
// to "arc-q-r-n.part-I-of-M.txt" beside the lists, with a record of what it
// is, "arc-q-r-n.part-I-of-M.txt.record". The rejection's verdict on a
// candidate depends on the candidate alone but for the list's first
// candidate, which is kept untested: a part keeps its own first candidate
// untested, marks it in its record, and the join drops it again unless no
// part before made a class. The records are dealt to the parts in turn,
// forwards and then backwards, as the cost of a record falls along the list
// (the first ones make the most classes). Every class begins with the rows
// of the record it extends, so that the join, taking the classes of each
// input record in turn from its part, gives byte for byte the list one run
// would have written.

#include <string>

#include "arclist/arclist.h"
#include "driver/driver.h"
#include "engine/pass_context.h"

namespace arcs {

// "I/M" of --part: false when it is not two integers with 1 <= I <= M <= 100000.
bool parse_part(const char* text, int& part, int& parts);

// The part (1 .. parts) that the record of index `index` (from 0) of a list
// is dealt to: 1, 2, .., M, then M, .., 2, 1, then 1, 2, .. again.
int part_dealt(long long index, int parts);

// How many of a list of `records` records are dealt to part `part` of `parts`.
long long records_dealt(long long records, int part, int parts);

// "arc-q-r-n.part-I-of-M.txt".
std::string part_list_name(const run_answers& a, int part, int parts);

// Runs part `part` of `parts` of dimension a.r: reads the list of dimension
// r - 1 (of `input_records` records), writes the part's list and then its
// record. The count of classes the part holds.
record_counter run_part(const pass_context& run, const run_answers& a, int part, int parts,
                        long long input_records, const std::string& version);

// Joins the `parts` parts of dimension a.r into its arc list, each checked
// against its record and the list of dimension r - 1 as it stands: a part
// missing, damaged, of another run or of another input is a list_error
// naming it, and nothing is put in place. The count of the list.
record_counter merge_parts(const pass_context& run, const run_answers& a, int parts,
                           long long input_records);

}  // namespace arcs
