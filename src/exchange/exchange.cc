#include "exchange/exchange.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/files.h"
#include "exchange/cards.h"
#include "exchange/ical.h"
#include "exchange/write.h"

namespace brinmore::exchange {

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "brinmore: %s\n", message.c_str());
  return 1;
}

// The output: standard output, or a file next to FILE that replaces it only
// once everything is written, so a failure never leaves half an export.
class Output {
 public:
  explicit Output(const std::string& file) : file_(file) {}
  ~Output() {
    if (stream_ != nullptr && stream_ != stdout) {
      std::fclose(stream_);
      std::remove(partial_.c_str());
    }
  }

  std::string Open() {
    if (file_ == "-") {
      stream_ = stdout;
      return {};
    }
    partial_ = file_ + ".partial-XXXXXX";
    const int fd = mkstemp(partial_.data());
    if (fd < 0) return file_ + ": " + std::strerror(errno);
    stream_ = fdopen(fd, "w");
    if (stream_ == nullptr) {
      ::close(fd);
      std::remove(partial_.c_str());
      return file_ + ": " + std::strerror(errno);
    }
    return {};
  }

  std::FILE* stream() const { return stream_; }

  std::string Commit() {
    if (stream_ == stdout) return std::fflush(stdout) == 0 ? std::string() : "cannot write standard output";
    std::FILE* s = stream_;
    stream_ = nullptr;
    const bool written = std::fflush(s) == 0 && fsync(fileno(s)) == 0;
    const int err = errno;
    if (std::fclose(s) != 0 || !written) {
      std::remove(partial_.c_str());
      return file_ + ": " + std::strerror(written ? errno : err);
    }
    if (std::rename(partial_.c_str(), file_.c_str()) != 0) {
      const int e = errno;
      std::remove(partial_.c_str());
      return file_ + ": " + std::strerror(e);
    }
    return {};
  }

 private:
  std::string file_;
  std::string partial_;
  std::FILE* stream_ = nullptr;
};

void AppendVcard4(std::string& out, const Card& card) { AppendVcard(out, card, VcardVersion::k4); }
void AppendVcard3(std::string& out, const Card& card) { AppendVcard(out, card, VcardVersion::k3); }

constexpr ExportFormat kExportFormats[] = {
    {.name = "vcard", .what = "vCard 4.0", .card = AppendVcard4, .with_others = true},
    {.name = "vcard3", .what = "vCard 3.0", .card = AppendVcard3, .with_others = true},
    {.name = "csv", .what = "a row per contact", .header = CsvHeader, .card = AppendCsvRow},
    {.name = "ical", .what = "iCalendar", .whole = WriteCalendar},
};

}  // namespace

std::span<const ExportFormat> ExportFormats() { return kExportFormats; }

std::string ExportFormatNames() {
  std::string names;
  const std::span<const ExportFormat> all = ExportFormats();
  for (size_t i = 0; i < all.size(); ++i) {
    if (i > 0) names += i + 1 == all.size() ? " or " : ", ";
    names += all[i].name;
  }
  return names;
}

int RunExport(const record::Store& store, const std::string& format, const std::string& file) {
  const ExportFormat* chosen = nullptr;
  for (const ExportFormat& f : ExportFormats())
    if (f.name == format) chosen = &f;
  if (chosen == nullptr) {
    std::fprintf(stderr, "brinmore: unknown export format %s (%s)\n", format.c_str(), ExportFormatNames().c_str());
    return 2;
  }
  record::Engine engine(store);
  files::DataFiles files(engine);
  // An export writes nothing: an import a crash interrupted reads as undone.
  files::UnfinishedWrites unfinished;
  if (std::string why = OpenToRead(files, unfinished); !why.empty()) return Fail(why);
  const std::string data_set = files.COM.DataSetId();
  if (data_set.empty()) return Fail("COMPANY: " + engine.Error());

  Output out(file);
  if (std::string why = out.Open(); !why.empty()) return Fail(why);
  std::FILE* s = out.stream();
  std::string error;
  if (chosen->whole != nullptr) {
    error = chosen->whole(files, data_set, s, &unfinished);
  } else {
    bool write_failed = false;
    if (chosen->header != nullptr) write_failed = std::fputs(chosen->header().c_str(), s) < 0;
    // The text of many cards goes out in one write.
    constexpr size_t kChunk = 1 << 20;
    std::string text;
    text.reserve(kChunk + (64 << 10));
    const auto write_out = [&] {
      write_failed = std::fwrite(text.data(), 1, text.size(), s) != text.size();
      text.clear();
      return !write_failed;
    };
    if (!write_failed)
      error = ForEachCard(
          files, data_set,
          [&](const Card& card) {
            chosen->card(text, card);
            return text.size() < kChunk || write_out();
          },
          chosen->with_others, &unfinished);
    if (!write_failed && error.empty() && !text.empty()) write_out();
    if (write_failed) error = (file == "-" ? std::string("standard output") : file) + ": " + std::strerror(errno);
  }
  if (!error.empty()) return Fail(error);
  if (std::string why = out.Commit(); !why.empty()) return Fail(why);
  return 0;
}

}  // namespace brinmore::exchange
