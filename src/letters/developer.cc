/*
 * Two ways to put a plain text file through the output side: one hands its path to the viewer, the
 * other reads its lines into memory and prints them through a fixed page structure. Both set the
 * help file themselves and answer a file that will not open with a message and the result 1. The
 * check on the kind of file needs no Program, so it can run before one exists.
 */
#include "letters/developer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/text.h"
#include "letters/print.h"
#include "letters/view.h"
#include "shell/program.h"
#include "shell/prompts.h"

namespace brinmore {

// stat follows links, so a link to a regular file passes, while a link to a directory is reported
// as a directory.
std::string NotAViewableFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  const char* what = S_ISDIR(st.st_mode)    ? "a directory"
                     : S_ISFIFO(st.st_mode) ? "a FIFO"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "not a regular file";
  return "cannot view " + path + ": it is " + std::string(what) + ", not a text file";
}

int RunViewerOnFile(Program& p, const std::string& path) {
  // The viewer runs without the main procedure, which would name the help file.
  p.screen.SetHelpFile(Program::kHelpFile);
  const std::string absolute = std::filesystem::absolute(path).string();
  // Opened only to learn whether it can be read, while errno still holds the reason; VIEW_ takes
  // the name, not the descriptor.
  const int fd = ::open(absolute.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    PAUSEMSG_(p, FromUtf8("Cannot open " + path + ": " + std::strerror(errno)), 1);
    return 1;
  }
  ::close(fd);
  letters::VIEW_(p, FromUtf8(absolute));
  return 0;
}

namespace {

using output::FieldMap;
using output::ReportField;
using output::ReportPart;
using output::ReportStructure;

// Static because PrintReport is given its address. FILE fills columns 11 to 65 and PAGE columns 73
// to 77, both within the 78-column rule.
const ReportStructure& SampleStructure() {
  static const ReportStructure structure{
      .page_length = 47,
      .header = ReportPart{.lines = {"Report of                                                          Page",
                                     std::string(78, '-'), ""},
                           .fields = {{.name = "FILE", .line = 1, .column = 11, .width = 55},
                                      {.name = "PAGE", .line = 1, .column = 73, .width = 5}}},
      .footer = ReportPart{.lines = {"", std::string(78, '-'), "\f"}},
  };
  return structure;
}

}  // namespace

int RunReportOnFile(Program& p, const std::string& path) {
  p.screen.SetHelpFile(Program::kHelpFile);
  std::ifstream in(std::filesystem::absolute(path));
  if (!in) {
    PAUSEMSG_(p, FromUtf8("Cannot open " + path + ": " + std::strerror(errno)), 1);
    return 1;
  }
  // The whole file is read first because the line count is passed to PrintReport before the first
  // line prints.
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // getline strips only the newline, so a file with CR LF endings would otherwise carry a
    // carriage return into every printed line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  static const ReportPart kDetail{.lines = {""}, .fields = {{.name = "LINE", .line = 1, .column = 1, .width = 255}}};
  uint8_t screen_flag = 1;
  std::size_t next = 0;
  // The two lambdas share the counter: the first step returns true and moves next from 0 to 1, so
  // print takes lines[0]. Print must therefore follow a step that returned true; an empty file
  // ends at the first step.
  letters::PrintReport(
      p, screen_flag,
      {.next = [&next, &lines](Program&) { return next++ < lines.size(); },
       .total = static_cast<long>(lines.size()),
       .structure = &SampleStructure(),
       .page_fields =
           [&p, &path](std::string_view name) -> std::optional<std::string> {
             if (name == "FILE") return path;
             if (name == "PAGE") return std::to_string(p.RPT_PAGE);
             return std::nullopt;
           },
       .print =
           [&next, &lines](Program&, letters::Printer& out) {
             out.Print(kDetail, FieldMap({{"LINE", lines[next - 1]}}));
           }});
  return 0;
}

}  // namespace brinmore
