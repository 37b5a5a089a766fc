/*
 * Collects one load's answer as it arrives. head() records the status and headers and decides
 * whether the answer goes line by line. data() then either appends to the body, bounded by the
 * maximum, or feeds the splitter, whose lines reach onLine through deliver. finish() hands on the
 * last unfinished line and a closing empty line before returning the answer.
 */
#include "api/client/response_reader.h"

#include <algorithm>

#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"

namespace bv {

namespace {

std::string asciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    // Only ASCII letters are lowered, so the result never depends on the locale and bytes above
    // 127 pass unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return text;
}

}  // namespace

bool isEventStream(const HTTPResponse& head) {
  // Only a 2xx answer qualifies, so an error answer labelled as an event stream is still collected
  // whole.
  if (head.status < 200 || head.status > 299) return false;
  const auto type = head.headers.find("content-type");
  // The search is a case-blind substring match: "Text/Event-Stream; charset=utf-8" matches.
  return type != head.headers.end() && asciiLower(type->second).find("text/event-stream") != std::string::npos;
}

ResponseReader::ResponseReader(LineCallback onLine, std::stop_token stop, std::size_t maxLineBytes,
                               std::size_t maxBodyBytes)
    : onLine_(std::move(onLine)), stop_(std::move(stop)), maxBodyBytes_(maxBodyBytes), splitter_(maxLineBytes) {}

void ResponseReader::head(int status, HTTPHeaders headers) {
  answer_ = HTTPResponse{status, std::move(headers), {}};
  // Without a callback there is nowhere to send lines, so everything is collected.
  lineMode_ = onLine_ && isEventStream(*answer_);
}

void ResponseReader::data(std::string_view bytes) {
  if (!answer_) return;
  if (!lineMode_) {
    // Written as a subtraction so the sum cannot overflow; the body never exceeds the bound. For
    // example, with bound 10 and 8 bytes held, 3 more bytes exceed the remaining 2 and throw.
    if (bytes.size() > maxBodyBytes_ - answer_->body.size()) {
      throw TransportError(TransportError::Code::dataLengthExceedsMaximum,
                           "the answer body is longer than " + std::to_string(maxBodyBytes_) + " bytes");
    }
    answer_->body.append(bytes);
    return;
  }
  splitter_.feed(bytes, [this](std::string_view line) { deliver(line); });
}

HTTPResponse ResponseReader::finish() {
  // A stop is checked here only when a callback exists.
  if (onLine_) throwIfCancelled(stop_);
  if (!answer_) throw TransportError(TransportError::Code::badServerResponse, "the server sent no answer head");
  if (lineMode_) {
    if (auto last = splitter_.finish()) deliver(*last);
    // Closes a final frame that the stream ended without a blank line after, e.g. one ending
    // "data: x\n".
    deliver("");
  }
  return std::move(*answer_);
}

void ResponseReader::deliver(std::string_view line) {
  // Checked before each line, so a stop takes effect between lines.
  throwIfCancelled(stop_);
  onLine_(line);
}

}  // namespace bv
