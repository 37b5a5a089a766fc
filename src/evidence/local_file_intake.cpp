#include "evidence/local_file_intake.h"

#include "core/concurrency/main_thread.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/log/log.h"
#include "core/text/utf8.h"

namespace bv {

std::string displayFileName(const std::filesystem::path& file) {
  std::string out;
  for (char c : text::toValidUTF8(file.filename().string())) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

std::shared_ptr<LocalFileIntake> LocalFileIntake::create(MainQueue& queue, std::shared_ptr<LocalEvidenceCenter> center,
                                                         Reader reader) {
  return std::shared_ptr<LocalFileIntake>(new LocalFileIntake(queue, std::move(center), std::move(reader)));
}

LocalFileIntake::LocalFileIntake(MainQueue& queue, std::shared_ptr<LocalEvidenceCenter> center, Reader reader)
    : queue_(queue), center_(std::move(center)), reader_(std::move(reader)), status_(queue, std::nullopt) {}

void LocalFileIntake::enqueue(const std::vector<std::filesystem::path>& files) {
  assertOnMainThread();
  waiting_.insert(waiting_.end(), files.begin(), files.end());
  startReads();
}

void LocalFileIntake::startReads() {
  while (reading_ < kMaxConcurrentReads && !waiting_.empty()) {
    const std::filesystem::path file = std::move(waiting_.front());
    waiting_.pop_front();
    ++reading_;
    read(file);
  }
}

void LocalFileIntake::read(const std::filesystem::path& file) {
  const std::string name = displayFileName(file);
  status_.set("Reading " + name + "\xE2\x80\xA6");
  runThenDeliver(
      OffMainThread{work_, queue_, log::domain::evidence}, weak_from_this(), "reading a file for review",
      [reader = reader_, file](std::stop_token stop) { return reader(file, stop); },
      [name](LocalFileIntake& self, Outcome<std::optional<ReadEvidenceFile>> read) {
        // A failure is the intake's status line.
        if (!read.ok()) {
          self.finished(name, std::nullopt, read.error());
          return;
        }
        self.finished(name, std::move(read.value()), std::nullopt);
      });
}

void LocalFileIntake::finished(const std::string& name, std::optional<ReadEvidenceFile> read,
                               std::optional<std::string> failure) {
  --reading_;
  if (failure) {
    status_.set("Couldn't read " + name + ": " + *failure);
  } else if (!read) {
    status_.set("Can't review " + name + " \xE2\x80\x94 supported: PDF, CSV, text, and images.");
  } else if (read->item.fields.empty()) {
    status_.set(intake_texts::noMetrics(name));
  } else if (read->rowsLeftOut > 0) {
    const std::size_t kept = read->item.fields.size();
    center_->enqueue(std::move(read->item));
    status_.set("Only the first " + std::to_string(kept) + " of " + std::to_string(kept + read->rowsLeftOut) +
                " rows of " + name + " are up for review.");
  } else {
    status_.set(std::nullopt);
    center_->enqueue(std::move(read->item));
  }
  startReads();
}

std::string intake_texts::noMetrics(const std::string& name) {
  return "No metrics found in \xE2\x80\x9C" + name + "\xE2\x80\x9D.";
}

}  // namespace bv
