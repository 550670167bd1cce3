// The mass letter by e-mail: PRT_MASS to a selection of N contacts, each
// letter a message handed through msmtp to a local SMTP server (the test
// run's, tests/support/mail_server.sh), the whole run as the user starts it
// (the destination dialog, the status line, one HISTORY record committed
// before each hand-over). The anchor, in the same repetition: a minimal
// sender, a loop of N calls of the same sendmail program, each with a
// message of the same size, to the same server. Counters: anchor_s,
// x_anchor (our time over the anchor's), messages_per_s. Quote the min and
// median rows.
//
// Needs msmtp and python3-aiosmtpd. The data is generated once under
// $BRINMORE_BENCH_DIR (default /tmp/brinmore-bench)/mail-N.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_stats.h"
#include "data_set.h"
#include "files/files.h"
#include "letters/letter_print.h"
#include "letters/register.h"
#include "output/mail/message.h"
#include "screen/headless.h"
#include "shell/program.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using brinmore::Program;
using Clock = std::chrono::steady_clock;

// The mail server of this benchmark run, stopped at exit.
struct Server {
  std::string state = (fs::temp_directory_path() / ("brinmore-mail-bench-" + std::to_string(getpid()))).string();
  std::string sendmail;
  fs::path inbox;
  Server() {
    const std::string start = "sh '" BRINMORE_SOURCE_DIR "/tests/support/mail_server.sh' start '" + state + "' >/dev/null";
    if (std::system(start.c_str()) != 0) {
      std::fprintf(stderr, "cannot start the mail server (msmtp and python3-aiosmtpd needed)\n");
      std::exit(1);
    }
    std::ifstream in(state);
    std::string dir;
    in >> dir;
    sendmail = dir + "/sendmail";
    inbox = fs::path(dir) / "inbox";
  }
  ~Server() { std::system(("sh '" BRINMORE_SOURCE_DIR "/tests/support/mail_server.sh' stop '" + state + "'").c_str()); }
  // Messages received so far, all domains.
  long Count() const {
    long n = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(inbox, ec))
      if (e.path().extension() == ".eml") ++n;
    return n;
  }
  void Empty() const {
    std::error_code ec;
    fs::remove_all(inbox, ec);
    fs::create_directories(inbox);
  }
};

Server& TheServer() {
  static Server server;
  return server;
}

fs::path DataDir(int contacts) {
  return brinmore::bench::CachedDataSet("mail-" + std::to_string(contacts), [contacts](brinmore::files::DataFiles& files) {
    brinmore::files::CompanyFile& COM = files.COM;
    brinmore::bench::Generate(COM, contacts, [&](int i) {
      COM.NUMBER = i;
      COM.LASTNAME = "Name" + std::to_string(i);
      COM.FIRSTNAME = i % 7 == 0 ? "Jos\xc3\xa9" : "Ann";
      COM.LETTERNAME = "F";
      COM.SENDLETTERS = "Y";
      COM.SELECTED = "Y";
      COM.COMPANY = "Company " + std::to_string(i % 500) + " Ltd";
      COM.EMAIL = "contact" + std::to_string(i) + "@bench.example";
    });
    brinmore::files::LettersFile& LET = files.LET;
    LET.Open();
    LET.Clear();
    LET.DESCRIPTION = "Spring catalogue";
    std::u32string memo(84 * 65, U' ');
    const char* text[] = {"Thank you for your order of last season. Our spring catalogue is",
                          "enclosed, with the new range of garden tools and the prices that",
                          "hold until the end of June.", "", "Yours sincerely,", "", "Anne Seller"};
    for (std::size_t n = 0; n < std::size(text); ++n)
      memo.replace(n * 65, std::string(text[n]).size(), std::u32string(text[n], text[n] + std::string(text[n]).size()));
    LET.LETTER.set(memo);
    LET.Add();
  });
}

// The minimal sender: `sendmail -t -oi` once per message, n times.
double MinimalSender(const std::string& sendmail, int n, const std::string& message) {
  const auto t = Clock::now();
  for (int i = 0; i < n; ++i) {
    int in[2];
    if (pipe(in) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    char* argv[] = {const_cast<char*>(sendmail.c_str()), const_cast<char*>("-t"), const_cast<char*>("-oi"), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, sendmail.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    if (write(in[1], message.data(), message.size()) != static_cast<ssize_t>(message.size())) std::abort();
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  }
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void BM_MassMail(benchmark::State& state) {
  const int contacts = static_cast<int>(state.range(0));
  Server& server = TheServer();
  const fs::path dir = DataDir(contacts);
  setenv("BRINMORE_SENDMAIL", server.sendmail.c_str(), 1);
  setenv("BRINMORE_MAIL_FROM", "Bench Office <office@bench.example>", 1);
  brinmore::screen::HeadlessBackend backend;
  auto p = std::make_unique<Program>(dir, backend);
  brinmore::RegisterLetters(*p);
  for (auto* f : p->files.order) f->Open();
  brinmore::bench::Ratio anchor(state, "anchor");
  double seconds = 0;
  for (auto _ : state) {
    p->HIS.Empty();
    server.Empty();
    p->LET.Set();
    p->LET.Next();
    // Mail, Send, begin; the summary waits for the last Enter.
    backend.Type("M{Enter}{Enter}{Enter}{Pause}{Enter}");
    const auto t = Clock::now();
    brinmore::PRT_MASS(*p);
    const double ours = std::chrono::duration<double>(Clock::now() - t).count();
    state.SetIterationTime(ours);
    if (p->engine.ErrorCode() != 0 || backend.keys_left() != 0 || p->HIS.Records() != contacts) std::abort();
    // The same size of message as ours, through the same program.
    const brinmore::output::mail::Message m{.from = {"Bench Office", "office@bench.example"},
                                            .to = {"Ann Name1", "contact1@anchor.example"},
                                            .subject = "Spring catalogue",
                                            .body = std::string(280, 'x') + "\n",
                                            .message_id = "anchor@bench.example",
                                            .date = std::time(nullptr)};
    server.Empty();
    const double plain = MinimalSender(server.sendmail, contacts, brinmore::output::mail::Compose(m));
    anchor.Add(ours, plain);
    seconds += ours;
  }
  anchor.Report();
  state.counters["messages_per_s"] = contacts * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_MassMail)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", brinmore::bench::Min)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
