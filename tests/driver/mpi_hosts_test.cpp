// Runs across hosts: three hosts h0, h1 and h2 made by the test itself as
// network namespaces (each with its own host name and one address,
// 10.250.0.1 .. 3, on a bridge in a fourth namespace), rank 0 on h0 and two
// ranks on each of the others, started by mpirun through an rsh agent that
// enters the host's namespace, over TCP between them and nothing else. A
// run must write what one process writes; a host cut off or frozen in the
// middle of a stage must end the run within a bounded time with one line
// naming the ranks and their host, and its checkpoint must resume to the
// same files; a slow link must only slow the run. Skipped where the program has no MPI or namespaces cannot be
// made.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "mpi_launch.h"
#include "run_program.h"
#include "running_program.h"

namespace arcs::test {
namespace {

namespace fs = std::filesystem;

// The full path of a command found on PATH ("" if none), for running it without a shell.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/sbin:/usr/bin:/sbin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

const std::vector<std::string> long_run = {"-l", "1", "-q", "16", "-r", "3", "-n", "9", "-j", "2"};

// The three hosts and their switch, removed with every process in them.
class host_bed {
 public:
  host_bed() : prefix_(next_prefix()) {
    std::string script = "set -e; ip netns add " + ns("sw") + "; ip -n " + ns("sw") +
                         " link add br0 type bridge; ip -n " + ns("sw") + " link set br0 up; ";
    for (int i = 0; i < 3; ++i) {
      const std::string host = ns("h" + std::to_string(i)), port = "p" + std::to_string(i);
      script += "ip netns add " + host + "; ip link add " + prefix_ + port + " netns " + host +
                " type veth peer name " + port + " netns " + ns("sw") + "; ip -n " + ns("sw") +
                " link set " + port + " master br0 up; ip -n " + host + " link set " + prefix_ +
                port + " name eth0; ip -n " + host + " addr add 10.250.0." + std::to_string(i + 1) +
                "/24 dev eth0; ip -n " + host + " link set eth0 up; ip -n " + host +
                " link set lo up; ";
    }
    // On h0, where mpirun runs, TCP gives up on a peer that stops answering
    // after a few retransmissions (about 6 s), as a cluster's own settings
    // would, rather than after the default quarter of an hour: mpirun then
    // finds a daemon cut off even while it has something to send to it.
    script += "ip netns exec " + ns("h0") + " sysctl -qw net.ipv4.tcp_retries2=5; ";
    made_ = std::system(("{ " + script + "} >/dev/null 2>&1").c_str()) == 0;
    // The rsh agent: "agent HOST COMMAND..." runs COMMAND in that host, under its name.
    agent_ = (files_.path() / "agent").string();
    write_file(agent_, "#!/bin/sh\nhost=$1; shift\nexec ip netns exec " + prefix_ +
                           "-$host unshare --uts sh -c \"hostname $host; $*\"\n");
    fs::permissions(agent_, fs::perms::owner_all);
  }
  ~host_bed() {
    for (const char* name : {"h0", "h1", "h2", "sw"}) {
      kill_processes(name, SIGKILL);
      std::system(("ip netns del " + ns(name) + " >/dev/null 2>&1").c_str());
    }
  }
  host_bed(const host_bed&) = delete;
  host_bed& operator=(const host_bed&) = delete;

  bool made() const noexcept { return made_; }
  std::string ns(const std::string& host) const { return prefix_ + "-" + host; }

  // Names of their own for every bed of the test process (interface names
  // are of at most 15 characters).
  static std::string next_prefix() {
    static int beds = 0;
    return "a" + std::to_string(getpid()) + "x" + std::to_string(beds++);
  }

  // mpirun on h0 with rank 0 there and two ranks on each of h1 and h2.
  std::vector<std::string> mpirun(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{
        on_path("ip"), "netns", "exec", ns("h0"), "unshare", "--uts", "sh", "-c",
        "hostname h0; exec \"$0\" \"$@\"", launcher(), "--oversubscribe",
        "--mca", "plm_rsh_agent", agent_, "--mca", "pml", "ob1", "--mca", "btl", "self,tcp",
        "--mca", "btl_tcp_if_include", "10.250.0.0/24", "--mca", "oob_tcp_if_include",
        "10.250.0.0/24",
        // mpirun finds a daemon cut off by its silence on the link, some
        // seconds after rank 0 has found its ranks silent (ARCS_RANK_TIMEOUT)
        // and written the line that names them.
        "--mca", "oob_tcp_keepalive_time", "3", "--mca", "oob_tcp_keepalive_intvl", "1",
        "--mca", "oob_tcp_keepalive_probes", "3", "--host", "h0:1,h1:2,h2:2", "-np", "5",
        program_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // Sends `signal_number` to the processes of `host` whose command is the program.
  void kill_processes(const std::string& host, int signal_number, bool program_only = false) const {
    FILE* pids = popen(("ip netns pids " + ns(host) + " 2>/dev/null").c_str(), "r");
    if (!pids) return;
    for (int pid; std::fscanf(pids, "%d", &pid) == 1;) {
      if (program_only) {
        std::error_code missing;
        const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", missing);
        if (missing || exe != fs::canonical(program_path())) continue;
      }
      kill(pid, signal_number);
    }
    pclose(pids);
  }

  // Cuts the link of `host` (its interface down).
  void cut(const std::string& host) const {
    std::system(("ip -n " + ns(host) + " link set eth0 down").c_str());
  }

  // Delays every packet to and from host `i` by `ms` milliseconds (this
  // kernel has no netem): its port moves from the bridge to a bridge of its
  // own with a tap into a VDE hub, and a VDE wire filter that delays carries
  // the traffic from there to a second tap on the bridge. False when VDE is
  // not installed.
  bool slow(int i, int ms) const {
    if (on_path("vde_switch").empty() || on_path("wirefilter").empty()) return false;
    const std::string sw = "ip netns exec " + ns("sw") + " ", port = "p" + std::to_string(i);
    const std::string sock = (files_.path() / ("vde" + std::to_string(i))).string();
    const std::string script =
        "set -e; " + sw + "ip tuntap add ta" + port + " mode tap; " + sw + "ip tuntap add tb" +
        port + " mode tap; " + sw + "ip link add bs" + port + " type bridge; " + sw + "ip link set " +
        port + " nomaster; " + sw + "ip link set " + port + " master bs" + port + "; " + sw +
        "ip link set ta" + port + " master bs" + port + "; " + sw + "ip link set tb" + port +
        " master br0; for l in bs" + port + " ta" + port + " tb" + port + " " + port + "; do " +
        sw + "ip link set $l up; done; " + sw + "vde_switch --daemon --hub --tap ta" + port +
        " --sock " + sock + " </dev/null >/dev/null 2>&1; " + sw +
        "setsid -f sh -c 'sleep infinity | wirefilter -v " + sock + ":tap://tb" + port + " -d " +
        std::to_string(ms) + "' </dev/null >/dev/null 2>&1; sleep 1";
    return std::system(("{ " + script + "; } >/dev/null 2>&1").c_str()) == 0;
  }

 private:
  std::string prefix_;
  temporary_directory files_{"arcs-hosts"};
  std::string agent_;
  bool made_ = false;
};

#define SKIP_WITHOUT_HOSTS(bed)                                                        \
  if (launcher().empty()) GTEST_SKIP() << "the program was built without MPI";       \
  if (!(bed).made()) GTEST_SKIP() << "network namespaces cannot be made here (ip netns)"

std::vector<std::pair<std::string, std::string>> env() {
  return {{"OMPI_ALLOW_RUN_AS_ROOT", "1"},
          {"OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1"},
          {"ARCS_CHECKPOINT_SECONDS", "0.1"},
          {"ARCS_RANK_TIMEOUT", "5"}};
}

std::vector<std::string> with(std::vector<std::string> args, std::initializer_list<std::string> more) {
  args.insert(args.end(), more);
  return args;
}

struct reference_run {
  run_dir dir, aux;
  run_result result;
  std::string summary;
  reference_run() {
    const std::string path = (aux.path() / "summary.tsv").string();
    result = run_program(dir, with(long_run, {"--summary", path}), "");
    summary = read_file(path);
  }
};

const reference_run& reference() {
  static const reference_run run;
  return run;
}

TEST(hosts, a_run_across_three_hosts_writes_what_one_process_writes) {
  host_bed bed;
  SKIP_WITHOUT_HOSTS(bed);
  ASSERT_EQ(reference().result.status, 0);
  run_dir dir, capture;
  running_program run(dir, capture, bed.mpirun(long_run), env());
  EXPECT_TRUE(run.end_within(120)) << "mpirun did not end";
  const run_result result = run.finish();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, reference().result.out);
  EXPECT_EQ(dir.contents(), reference().dir.contents());
}

// A fault in the middle of the rejection of dimension 3, once its
// checkpoint counts some records: the run ends within `limit` seconds of
// it with the line naming the ranks of h2, and resumes (in one process, or
// under mpirun across the hosts) to the files of an uninterrupted run.
void expect_fault_ends_and_resumes(const host_bed& bed, void (*fault)(const host_bed&),
                                   bool resume_across_hosts) {
  ASSERT_EQ(reference().result.status, 0);
  run_dir dir, capture;
  running_program run(dir, capture, bed.mpirun(long_run), env());
  ASSERT_TRUE(run.wait_until([&] { return checkpoint_done(dir, "arc-16-3-9.txt") >= 100; }));
  const auto start = std::chrono::steady_clock::now();
  fault(bed);
  constexpr int limit = 45;
  EXPECT_TRUE(run.end_within(limit)) << "mpirun did not end within " << limit << " s";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const run_result result = run.finish();
  EXPECT_NE(result.status, 0);
  const std::vector<std::string> lines = program_lines(result.err);
  ASSERT_EQ(lines.size(), 1u) << result.err;
  EXPECT_NE(lines[0].find(" of 5 (on h2) ended or lost "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" in phase2 of dimension 3; its checkpoint is saved"), std::string::npos)
      << lines[0];
  std::printf("the run ended %.1f s after the fault: %s\n", seconds, lines[0].c_str());
  const long long done = checkpoint_done(dir, "arc-16-3-9.txt");
  EXPECT_GT(done, 0);
  for (const char* host : {"h1", "h2"}) bed.kill_processes(host, SIGKILL, true);

  run_dir aux;
  const std::string summary = (aux.path() / "summary.tsv").string();
  const std::vector<std::string> args = with(long_run, {"--resume", "--summary", summary});
  run_result resumed;
  if (resume_across_hosts) {
    // A host bed of its own: the faulty one is left as it is.
    host_bed again;
    run_dir capture_again;
    running_program rerun(dir, capture_again, again.mpirun(args), env());
    EXPECT_TRUE(rerun.end_within(120));
    resumed = rerun.finish();
  } else {
    resumed = run_program(dir, args, "");
  }
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.out, reference().result.out);
  EXPECT_EQ(dir.contents(), reference().dir.contents());
  EXPECT_EQ(summary_records_read(read_file(summary), "phase2", 3),
            summary_records_read(reference().summary, "phase2", 3) - done);
}

// A link of 30 ms each way to h2, which holds two of the five ranks: the
// run only takes longer.
TEST(hosts, a_slow_link_only_slows_the_run) {
  host_bed bed;
  SKIP_WITHOUT_HOSTS(bed);
  if (!bed.slow(2, 30)) GTEST_SKIP() << "no VDE (vde_switch, wirefilter) to delay a link";
  ASSERT_EQ(reference().result.status, 0);
  run_dir dir, capture;
  const auto start = std::chrono::steady_clock::now();
  running_program run(dir, capture, bed.mpirun(long_run), env());
  EXPECT_TRUE(run.end_within(300)) << "mpirun did not end";
  const run_result result = run.finish();
  std::printf("the run took %.1f s with h2 behind a 30 ms link\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, reference().result.out);
  EXPECT_EQ(dir.contents(), reference().dir.contents());
}

TEST(hosts, a_host_cut_off_ends_the_run_naming_it_and_the_checkpoint_resumes) {
  host_bed bed;
  SKIP_WITHOUT_HOSTS(bed);
  expect_fault_ends_and_resumes(bed, [](const host_bed& b) { b.cut("h2"); }, false);
}

TEST(hosts, a_frozen_host_ends_the_run_naming_it_and_the_checkpoint_resumes_across_hosts) {
  host_bed bed;
  SKIP_WITHOUT_HOSTS(bed);
  expect_fault_ends_and_resumes(
      bed, [](const host_bed& b) { b.kill_processes("h2", SIGSTOP, true); }, true);
}

}  // namespace
}  // namespace arcs::test
