/*
 * Builds the address entry and the F4 key for forms that hold an e-mail address. Both put the
 * trimmed text through the same check, the entry when its rule runs and the key again before it
 * starts a program. The key then takes its command from MAILER or falls back to xdg-email, and a
 * failure on the way ends in a message.
 */
#include "contacts/email.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "output/mail/message.h"
#include "screen/keys.h"
#include "shell/prompts.h"
#include "shell/startup.h"
#include "text/text.h"

namespace brinmore::contacts {
namespace {

// An all-blank field gives an empty string, which the callers take as no address.
std::string AddressOf(const record::StrField& field) { return Trim(ToUtf8(field.view())); }

// The program's path: a name with a "/" as it is, else found on PATH.
std::string OnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry means the current directory, so a leading ":" tries "./name" first.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

void OpenMailProgram(form::Form& f, record::StrField& field) {
  Program& p = f.p();
  const std::string address = AddressOf(field);
  if (address.empty()) {
    PAUSEMSG_(p, U"No e-mail address to write to", 1);
    return;
  }
  // The address goes to the program as one argument of its own; one that
  // starts with "-" would be read as an option.
  if (const std::string problem = output::mail::AddressProblem(address); !problem.empty() || address[0] == '-') {
    PAUSEMSG_(p, FromUtf8(problem.empty() ? "Not an e-mail address: it starts with -" : problem), 1);
    return;
  }
  std::vector<std::string> words;
  const char* mailer = std::getenv("MAILER");
  if (mailer != nullptr) {
    // Split at white space only, quotes having no meaning: "prog -a b" gives the program prog and
    // the arguments -a and b.
    std::istringstream split(mailer);
    for (std::string w; split >> w;) words.push_back(w);
  }
  // Noted before the default goes in, so that the message below can name the right cause; a MAILER
  // of blanks counts as unset.
  const bool from_setting = !words.empty();
  if (!from_setting) words = {"xdg-email"};
  const std::string program = OnPath(words[0]);
  if (program.empty()) {
    PAUSEMSG_(p, from_setting ? U"The mail program " + FromUtf8(words[0]) + U" of MAILER was not found"
                              : U"No mail program: set MAILER (xdg-email is not installed either)",
              1);
    return;
  }
  std::vector<std::string> args(words.begin() + 1, words.end());
  args.push_back(address);
  if (!RunAndWait(p, program, args)) PAUSEMSG_(p, U"The mail program " + FromUtf8(program) + U" could not be started", 1);
}

}  // namespace

form::FormField EmailField(int row, int col, int cells, record::StrField& address, std::string help,
                           std::u32string label) {
  form::FormField f{.row = row, .col = col, .picture = screen::Picture::String(address.width()),
                    .var = form::Bind(address), .help = std::move(help), .label = std::move(label)};
  f.cells = cells;
  // The rule holds a reference and reads the field when it runs, so the record field must outlive
  // the form.
  f.rule = [&address](form::Form& form) {
    const std::string typed = AddressOf(address);
    if (typed.empty()) return;
    if (const std::string problem = output::mail::AddressProblem(typed); !problem.empty()) {
      form.Stay();
      PAUSEMSG_(form.p(), FromUtf8(problem), 1);
    }
  };
  return f;
}

form::FormKey MailProgramKey(record::StrField& address) {
  // Captured by reference as well: each press works on what the field holds at that moment.
  return {.key = screen::kF4, .run = [&address](form::Form& f) { OpenMailProgram(f, address); }};
}

}  // namespace brinmore::contacts
