/*
 * Turns agent-supplied text into what approval prompts show, and composes the folder and command
 * prompts from it. Text is made valid UTF-8, counted in grapheme clusters, cut when over the
 * limit, then escaped code point by code point using ICU character categories.
 */
#include "app/model/prompts/approval_prompt_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>

#include "core/text/graphemes.h"
#include "core/text/number_text.h"
#include "core/text/utf8.h"

namespace bv {

namespace {

// Decided by ICU general category: control, format, line and paragraph separator, unassigned,
// private-use and surrogate code points are written as escapes rather than as themselves.
bool mustEscape(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE: return true;
    default: return false;
  }
}

void appendCodePoint(std::string& out, UChar32 c) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  // Upper-case hex padded to at least four digits: 0x7 gives U+0007 and 0x200E gives U+200E, while
  // a five-digit code point keeps all five. Eight bytes hold the six digits of the largest code
  // point.
  std::array<char, 8> digits{};
  auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), static_cast<unsigned>(c), 16);
  std::string hex(digits.data(), end);
  for (auto& ch : hex) ch = static_cast<char>(ch >= 'a' && ch <= 'f' ? ch - 'a' + 'A' : ch);
  out += "U+";
  if (hex.size() < 4) out.append(4 - hex.size(), '0');
  out += hex;
}

// Escapes one valid UTF-8 text code point by code point.
std::string escaped(std::string_view valid, bool keepLineFeeds) {
  std::string out;
  out.reserve(valid.size());
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(valid.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(valid.data());
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // The backslash is doubled so that the text cannot spell out something that looks like an
    // escape this function wrote.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n' && keepLineFeeds) {
      out += '\n';
    } else if (c < 0 || mustEscape(c)) {
      appendCodePoint(out, c < 0 ? 0xFFFD : c);
    } else {
      // A character that needs no escape is copied as its original bytes, the span U8_NEXT just
      // advanced over.
      out.append(valid.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

std::string visible(std::string_view text, std::size_t limit, bool keepLineFeeds) {
  const std::string valid = text::toValidUTF8(text);
  // The limit counts grapheme clusters, not bytes, so the escaped result can run longer; for
  // example, 305 clusters at a limit of 300 keep the first 300 and note 5 more.
  const std::size_t count = text::graphemeCount(valid);
  if (count <= limit) return escaped(valid, keepLineFeeds);
  // Cut before escaping, so the count of what was left out is in the
  // characters the text really has.
  return escaped(text::graphemePrefix(valid, limit), keepLineFeeds) + "… (" + text::decimal(count - limit) +
         " more characters)";
}

}  // namespace

std::string visiblePromptText(std::string_view text, std::size_t limit) { return visible(text, limit, false); }

std::string visiblePromptDetail(std::string_view text, std::size_t limit) { return visible(text, limit, true); }

std::string folderPromptMessage(const std::optional<std::string>& requestedName) {
  // An empty name counts as no name and gets the general message.
  if (requestedName && !requestedName->empty()) {
    return "Your co-brivant asked to access “" + visiblePromptText(*requestedName) +
           "”. Choose that folder to grant local access.";
  }
  return "Your co-brivant wants to work in a local folder on this computer. Choose a folder to grant local access.";
}

ApprovalAlert approvalAlert(const LocalCommandApprovalRequest& request) {
  using Decision = LocalCommandApprovalDecision;
  if (request.action) {
    return {visiblePromptText(request.action->title),
            visiblePromptDetail(request.action->detail),
            {{"Allow Once", Decision::allowOnce}, {"Don't Allow", Decision::deny}}};
  }
  std::string message = "Executable:\n  " + visiblePromptText(request.executablePath) + "\nArguments:\n";
  if (request.arguments.empty()) {
    message += "(no arguments)\n";
  } else {
    // Each argument gets its own indented line; with 45 arguments the first 40 are listed and a
    // final line says 5 more.
    const std::size_t shown = std::min(request.arguments.size(), kPromptArgumentLimit);
    for (std::size_t i = 0; i < shown; ++i) message += "  " + visiblePromptText(request.arguments[i]) + "\n";
    if (shown < request.arguments.size()) {
      message += "  … (" + text::decimal(request.arguments.size() - shown) + " more arguments)\n";
    }
  }
  message += "Working directory:\n  " + visiblePromptText(request.workingDirectory) + "\n\n";
  message +=
      "Commands can change files, install packages, use the network, or affect this computer. Review the exact "
      "executable and arguments before allowing one.";
  return {"Allow Brivanta to run this command?",
          std::move(message),
          {{"Run Once", Decision::allowOnce},
           {"Allow for This Session", Decision::allowForSession},
           {"Don't Run", Decision::deny}}};
}

}  // namespace bv
