#include "driver/results.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>

#include "passes/complete_pass.h"

namespace arcs {
namespace {

bool same_record(const arc_matrix& a, const arc_matrix& b, int k, int m) noexcept {
  for (int i = 1; i < k; ++i)
    for (int j = 1; j < m; ++j)
      if (a[i][j] != b[i][j]) return false;
  return true;
}

// A list filtered from another, read alongside it: its next record waits
// until the walk of the other list reaches it.
class sublist_cursor {
 public:
  sublist_cursor(const std::string& path, const std::string& parent, const list_header& expected)
      : in_(path), parent_(parent) {
    if (in_.read_list_header() != expected)
      throw list_error(in_.name() + ": header differs from that of " + parent_);
    advance();
  }

  // True when the next record of this list is `a`; it is then taken.
  bool take(const arc_matrix& a) {
    if (!pending_ || !same_record(next_, a, in_.header().rows, in_.header().columns()))
      return false;
    advance();
    return true;
  }

  // After the walk: every record taken and the list properly ended.
  void finish() {
    if (pending_)
      throw list_error(in_.name() + ": record " + std::to_string(in_.records()) +
                       " is not a record of " + parent_ + " in its order");
    in_.read_list_end();
  }

 private:
  void advance() { pending_ = in_.read_record(next_); }

  list_reader in_;
  std::string parent_;
  arc_matrix next_;
  bool pending_ = false;
};

class stab_table final : public results_writer {
 public:
  stab_table(const pass_context& run, const results_context& c)
      : out_(run.path(list_name(list_kind::stabilisers, c.field.order, c.r, c.n))),
        field_(c.field),
        k_(c.r + 1),
        proper_(c.field.proper_prime_power()) {
    out_.write_text(proper_ ? "record\tstab_pgl\tstab_pgammal\tcomplete\tin_archo\tgenerators\t"
                              "point_orbits\n"
                            : "record\tstab_pgl\tstab_pgammal\tcomplete\tgenerators\tpoint_orbits\n");
  }

  void entry(const class_entry& e) override {
    std::string line = std::to_string(e.number) + '\t' + std::to_string(e.orders.pgl) + '\t' +
                       std::to_string(e.orders.pgammal) + '\t' + (e.complete ? "yes" : "no");
    if (proper_) line += e.in_archo ? "\tyes" : "\tno";
    line += '\t' + generators_text(field_, k_, *e.group) + '\t' + orbits_text(*e.group) + '\n';
    out_.write_text(line);
  }

  void commit() override { out_.commit(); }

 private:
  list_writer out_;
  const field_context& field_;
  int k_;
  bool proper_;
};

mpz_class binomial(int n, int k) {
  mpz_class c;
  mpz_bin_uiui(c.get_mpz_t(), n, k);
  return c;
}

// Adds |G| / |Stab| of one class; a stabiliser order that does not divide
// |G| is a fault of the computation.
void add_mass(list_mass& mass, const mpz_class& group_order, long long stabiliser) {
  ++mass.records;
  // The identity fixes every arc: a record whose stabiliser is empty is not one.
  if (stabiliser <= 0)
    throw check_failure(mass.list + ": record " + std::to_string(mass.records) +
                        " is not an arc" +
                        (mass.unverified ? "; the list was kept unverified (--keep-unverified): "
                                           "remove it, and a run makes it again"
                                         : ""));
  if (!mpz_divisible_ui_p(group_order.get_mpz_t(),
                                             static_cast<unsigned long>(stabiliser)))
    throw check_failure("mass check failed: stabiliser order " + std::to_string(stabiliser) +
                     " of record " + std::to_string(mass.records) + " of " + mass.list +
                     " does not divide the order of " + mass.group);
  mass.arcs += group_order / static_cast<unsigned long>(stabiliser);
}

void require_equal(const list_mass& a, const list_mass& b) {
  if (a.arcs != b.arcs)
    throw check_failure("mass check failed: " + a.list + " counts " + a.arcs.get_str() + " arcs, " +
                     b.list + " counts " + b.arcs.get_str());
}

}  // namespace

std::string generators_text(const field_context& f, int k, const stabiliser_group& group) {
  if (group.generators.empty()) return "-";
  std::string text;
  for (const stabiliser_element& g : group.generators) {
    if (!text.empty()) text += ';';
    for (int i = 0; i < k; ++i) {
      if (i) text += '/';
      for (int j = 0; j < k; ++j) {
        if (j) text += ' ';
        text += std::to_string(f.a_code[g.matrix[i][j]]);
      }
    }
    text += ':' + std::to_string(g.frobenius);
  }
  return text;
}

std::string orbits_text(const stabiliser_group& group) {
  std::string text;
  for (const std::vector<int>& orbit : group.point_orbits) {
    if (!text.empty()) text += ';';
    for (std::size_t i = 0; i < orbit.size(); ++i) {
      if (i) text += ',';
      text += std::to_string(orbit[i]);
    }
  }
  return text;
}

std::unique_ptr<results_writer> stabiliser_table(const pass_context& run,
                                                 const results_context& context) {
  return std::make_unique<stab_table>(run, context);
}

std::string summary_preamble(const std::string& version, int listing, int q, int r, int n,
                             int threads) {
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string t = "# program\tarcs " + version + "\n# date\t" + date + "\n";
  t += "# listing\t" + std::to_string(listing) + "\n# q\t" + std::to_string(q) + "\n# r\t" +
       std::to_string(r) + "\n";
  if (n >= 0) t += "# n\t" + std::to_string(n) + "\n";
  t += "# threads\t" + std::to_string(threads) + "\n";
  return t;
}

void check_output_path(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    throw list_error(path + ": cannot be written: it is a directory");
  // Creates the temporary file the writer would write, and removes it.
  list_writer probe(path);
}

std::string mass_line(const list_mass& mass, int q, int r, int n) {
  return "mass check: " + mass.list + ": " + mass.arcs.get_str() +
         (mass.complete_arcs ? " complete" : "") + " arcs of " + std::to_string(n) +
         " points in PG(" + std::to_string(r) + ", " + std::to_string(q) + ") (sum of |" +
         mass.group + "(" + std::to_string(r + 1) + ", " + std::to_string(q) + ")| / |Stab|)";
}

results_summary walk_final_lists(const pass_context& run, const results_context& c,
                                 const std::vector<results_writer*>& writers) {
  const field_context& f = c.field;
  const int q = f.order, r = c.r, n = c.n, k = r + 1, m = n - k;
  const bool proper = f.proper_prime_power();
  const list_header expected{q, n, k};
  const std::string arc_name = list_name(list_kind::arc, q, r, n);
  const std::string archo_name = list_name(list_kind::archo, q, r, n);
  const std::string complete_name = list_name(list_kind::complete, q, r, n);
  const std::string completo_name = list_name(list_kind::completo, q, r, n);

  list_reader in(run.path(arc_name), run.stats);
  if (in.read_list_header() != expected)
    throw list_error(in.name() + ": header differs from the run's q, n and k");
  std::optional<sublist_cursor> archo, complete, completo;
  if (proper) archo.emplace(run.path(archo_name), arc_name, expected);
  if (r > 1) complete.emplace(run.path(complete_name), arc_name, expected);
  if (proper && r > 1) completo.emplace(run.path(completo_name), archo_name, expected);

  const mpz_class pgl = pgl_order(q, k), pgammal = pgammal_order(q, k);
  results_summary summary;
  list_mass arc_mass{arc_name, "PGL", false, 0, 0}, archo_mass{archo_name, "P\u0393L", false, 0, 0};
  list_mass complete_mass{complete_name, "PGL", true, 0, 0};
  list_mass completo_mass{completo_name, "P\u0393L", true, 0, 0};
  for (list_mass* mass : {&arc_mass, &archo_mass, &complete_mass, &completo_mass})
    mass->unverified = std::find(c.unverified.begin(), c.unverified.end(), mass->list) !=
                       c.unverified.end();

  thread_window& window = run.window;
  arc_matrix* slots = window.records();
  std::vector<class_entry> entries(window.slots());
  std::vector<stabiliser_group> groups(c.stabilisers ? window.slots() : 0);
  std::vector<bool> in_completo(window.slots());
  long long number = 0;
  window.run_ordered(
      [&](int slot) {
        if (const std::atomic<int>* stop = window.stop_flag())
          if (const int signal_number = stop->load(std::memory_order_relaxed))
            throw stage_stopped(signal_number);
        if (!in.read_record(slots[slot])) return false;
        class_entry& e = entries[slot];
        e = class_entry{};
        e.number = ++number;
        e.record = &slots[slot];
        e.in_archo = archo && archo->take(slots[slot]);
        if (complete) e.complete = complete->take(slots[slot]);
        in_completo[slot] = completo && e.in_archo && completo->take(slots[slot]);
        return true;
      },
      [&](int slot) {
        class_entry& e = entries[slot];
        if (!complete) e.complete = is_complete(f, slots[slot], k, m);
        if (c.stabilisers) {
          stabiliser_group& group = groups[static_cast<std::size_t>(slot)];
          group = stabiliser_group_of(f, slots[slot], k, m);
          e.orders = {group.pgl_order, group.pgammal_order};
          e.group = &group;
          e.has_orders = true;
        }
      },
      [&](int slot) {
        const class_entry& e = entries[slot];
        if (completo && in_completo[slot] != (e.in_archo && e.complete))
          throw list_error(completo_name + " and " + complete_name + " disagree on record " +
                           std::to_string(e.number) + " of " + arc_name);
        for (results_writer* w : writers) w->entry(e);
        if (!c.stabilisers) return;
        add_mass(arc_mass, pgl, e.orders.pgl);
        if (e.in_archo) add_mass(archo_mass, pgammal, e.orders.pgammal);
        if (r > 1 && e.complete) add_mass(complete_mass, pgl, e.orders.pgl);
        if (in_completo[slot]) add_mass(completo_mass, pgammal, e.orders.pgammal);
      });
  in.read_list_end();
  if (archo) archo->finish();
  if (complete) complete->finish();
  if (completo) completo->finish();
  summary.records = number;

  if (c.stabilisers) {
    summary.masses.push_back(arc_mass);
    if (proper) summary.masses.push_back(archo_mass);
    if (r > 1) summary.masses.push_back(complete_mass);
    if (proper && r > 1) summary.masses.push_back(completo_mass);
    if (proper) require_equal(arc_mass, archo_mass);
    if (proper && r > 1) require_equal(complete_mass, completo_mass);
    if (r == 1 && arc_mass.arcs != binomial(q + 1, n))
      throw check_failure("mass check failed: " + arc_name + " counts " + arc_mass.arcs.get_str() +
                       " arcs, the line has C(q + 1, n) = " + binomial(q + 1, n).get_str());
  }
  for (results_writer* w : writers) w->commit();
  return summary;
}

}  // namespace arcs
