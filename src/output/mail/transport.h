// Where composed messages go: the system's mail transport through the
// sendmail interface, or a folder of .eml files for a test run.
//
// The sendmail interface is the one postfix, exim and msmtp all provide:
// the program reads one message on its standard input and takes the
// recipients from its To header (-t); a line holding one dot does not end
// it (-oi). It is run without a shell and no part of a message is ever on
// its command line.
#pragma once

#include <string>
#include <string_view>

#include "output/mail/message.h"
#include "output/report/status.h"

namespace brinmore::output::mail {

// The settings of the environment that mail reads, as the program names them.
constexpr const char* kFromVariable = "BRINMORE_MAIL_FROM";
constexpr const char* kSendmailVariable = "BRINMORE_SENDMAIL";
constexpr const char* kDefaultSendmail = "/usr/sbin/sendmail";

class Transport {
 public:
  virtual ~Transport() = default;
  // Hands one message over. `name` says which message this is, for a
  // transport that files it under a name (the message's Message-ID).
  // An error is in the transport's own words.
  virtual Status Send(std::string_view message, std::string_view name) = 0;
};

// The sendmail program at `path`, run as `path -t -oi` once per message.
// A program that is missing or cannot run, ends with a signal or a non-zero
// exit status fails the message, with what it wrote on its standard error
// (or output) and its exit status.
class SendmailTransport : public Transport {
 public:
  explicit SendmailTransport(std::string path) : path_(std::move(path)) {}
  Status Send(std::string_view message, std::string_view name) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A test run: each message becomes NAME.eml in the folder (created when
// missing), written whole under a temporary name and then renamed, with
// CR LF line ends as mail programs open them. A file of the same name is
// replaced, so the folder shows what one run would send.
class FolderTransport : public Transport {
 public:
  explicit FolderTransport(std::string folder) : folder_(std::move(folder)) {}
  Status Send(std::string_view message, std::string_view name) override;
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

// The From address of the messages: the BRINMORE_MAIL_FROM setting
// ("office@example.com" or "Office <office@example.com>") when it is given
// (an error when it is not an address), else the user's own, $USER (else
// the login name) at the host's name, with a notice that says so and how
// to choose another.
struct Sender {
  NamedAddress from;
  std::string notice;  // set when the address was made up from the user and host
  std::string error;   // set when there is no usable address
};
// setting, user: the variables' values (null when unset).
Sender FromSetting(const char* setting, const char* user, std::string_view host);
// The same from the process's environment and host name.
Sender FromEnvironment();

// The file name a test run gives a message: its name with every character
// but letters, digits, "-", "_", "." and "@" made "_", never starting with
// ".", with ".eml" after it.
std::string EmlFileName(std::string_view name);

}  // namespace brinmore::output::mail
