/*
 * Reads handed-in files for review, with at most kMaxConcurrentReads read at once. enqueue lists
 * each file with the center as waiting and queues it with a Batch shared by the files of that
 * call. startReads moves files from the queue into reads, and read runs the reader on a worker
 * thread. finished runs on the main thread: it records the file's outcome, counts it in its
 * batch's tally, calls settled after the batch's last file, and starts the next read.
 */
#include "evidence/local_file_intake.h"

#include "core/concurrency/main_thread.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/log/log.h"
#include "core/text/utf8.h"
#include "evidence/evidence_file_kinds.h"

namespace bv {

// Works byte by byte once the name is valid UTF-8: only bytes below 0x20 and 0x7F are replaced,
// and multi-byte characters pass because all their bytes are 0x80 or above.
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
  // The constructor is private, so make_shared cannot reach it; shared ownership is what
  // weak_from_this in read needs.
  return std::shared_ptr<LocalFileIntake>(new LocalFileIntake(queue, std::move(center), std::move(reader)));
}

LocalFileIntake::LocalFileIntake(MainQueue& queue, std::shared_ptr<LocalEvidenceCenter> center, Reader reader)
    : queue_(queue), center_(std::move(center)), reader_(std::move(reader)) {}

void LocalFileIntake::enqueue(const std::vector<std::filesystem::path>& files, Settled settled,
                              LocalEvidenceCenter::HandedIn where) {
  assertOnMainThread();
  // left starts at the file count so settled runs after the last outcome; with no files nothing
  // finishes, so settled is never called.
  auto batch = std::make_shared<Batch>(Batch{.tally = {}, .left = files.size(), .settled = std::move(settled)});
  for (const auto& file : files) {
    waiting_.push_back(
        {file, center_->handIn(FileOutcome::Source::file, displayFileName(file), FileOutcome::State::waiting, where),
         batch});
  }
  startReads();
}

void LocalFileIntake::startReads() {
  // Each start raises reading_ and finished lowers it and calls back here, so five files run as
  // two, then each finish starts one more.
  while (reading_ < kMaxConcurrentReads && !waiting_.empty()) {
    const Pending next = std::move(waiting_.front());
    waiting_.pop_front();
    ++reading_;
    read(next);
  }
}

void LocalFileIntake::read(const Pending& pending) {
  const std::string name = displayFileName(pending.file);
  center_->outcomes().setReading(pending.entry);
  // The worker lambda holds copies of the reader and the path, not the intake, so no intake state
  // is touched off the main thread.
  runThenDeliver(
      OffMainThread{work_, queue_, log::domain::evidence}, weak_from_this(), "reading a file for review",
      [reader = reader_, file = pending.file](std::stop_token stop) { return Read{reader(file, stop)}; },
      [pending](LocalFileIntake& self, Outcome<Read> read) {
        // A failure is the file's entry.
        if (!read.ok()) {
          self.finished(pending, {}, read.error());
          return;
        }
        self.finished(pending, std::move(read.value()), std::nullopt);
      });
}

void LocalFileIntake::finished(const Pending& pending, Read done, std::optional<std::string> failure) {
  --reading_;
  const std::uint64_t entry = pending.entry;
  const std::string name = displayFileName(pending.file);
  auto& read = done.file;
  Tally& tally = pending.batch->tally;
  // Refused counts three cases (a failure, a kind not taken, or no fields), and the chain below
  // picks their message in that same order.
  if (failure || !read || read->item.fields.empty()) ++tally.refused;
  if (failure) {
    center_->outcomeFailed(entry, "Couldn't read " + name + ": " + *failure);
  } else if (!read) {
    center_->outcomeFailed(entry, intake_texts::unsupported(pending.file));
  } else if (read->item.fields.empty()) {
    center_->outcomeFailed(entry, intake_texts::noMetrics(name));
  } else if (center_->waitsForReview(read->item.contentHash)) {
    // Handed in again (another drop, the same file under another name): one
    // review, one submission.
    ++tally.alreadyWaiting;
    center_->outcomeAlreadyWaiting(entry, read->item.contentHash);
  } else {
    ++tally.queued;
    std::string note = readEvidenceNote(*read, name);
    center_->outcomeRead(entry, std::move(read->item), std::move(note));
  }
  if (--pending.batch->left == 0 && pending.batch->settled) pending.batch->settled(tally);
  startReads();
}

std::string intake_texts::unsupported(const std::filesystem::path& file) {
  std::string text = "Can't review " + displayFileName(file) + " \xE2\x80\x94 supported: PDF, CSV, text, and images.";
  // A workbook gets a hint on how to save it as CSV.
  if (isSpreadsheetWorkbook(file)) text += " Save it as CSV UTF-8 in your spreadsheet program and hand it in again.";
  return text;
}

std::string intake_texts::noMetrics(const std::string& name) {
  return "No metrics found in \xE2\x80\x9C" + name + "\xE2\x80\x9D.";
}

}  // namespace bv
