#include "app/model/attention/workspace_names.h"

#include "core/log/log.h"
#include "core/text/graphemes.h"
#include "core/text/plain_text.h"
#include "core/text/trim.h"

namespace bv {

namespace {

constexpr std::string_view kNameKeyPrefix = "BvWorkspaceName.v1.";

std::string nameKey(std::string_view slug) { return std::string(kNameKeyPrefix).append(slug); }

// A name from the server as a line of text the user reads, of a length a
// row can show: a longer one is cut after a whole word (or mid-word, when
// its first word alone is that long) and ends in "…".
std::string shownName(const std::string& name) {
  const std::string line = text::trimWhitespaceAndNewlines(text::plainText(name, text::LineBreaks::asSpace));
  if (text::graphemeCount(line) <= WorkspaceNames::kMaxCharacters) return line;
  std::string cut = text::graphemePrefix(line, WorkspaceNames::kMaxCharacters - 1);
  const bool wordEnds = line[cut.size()] == ' ';
  if (const auto space = cut.rfind(' '); !wordEnds && space != std::string::npos) cut.resize(space);
  return text::trimWhitespaceAndNewlines(cut) + "…";
}

}  // namespace

WorkspaceNames::WorkspaceNames(Defaults& defaults, Observable<ListedInputRequests>& listed) : defaults_(defaults) {
  following_ = listed.subscribe([this](const auto& list) { learn(list); });
}

void WorkspaceNames::forgetAll(Defaults& defaults) {
  for (const auto& key : defaults.keysWithPrefix(kNameKeyPrefix)) defaults.remove(key);
}

std::optional<std::string> WorkspaceNames::name(std::string_view slug) const {
  auto stored = defaults_.string(nameKey(slug));
  if (!stored || stored->empty()) return std::nullopt;
  return stored;
}

void WorkspaceNames::learn(const ListedInputRequests& listed) {
  const auto& slug = listed.workspaceSlug;
  const auto& requests = listed.requests;
  if (!slug || requests.empty()) return;
  // A device sees its own workspace's runs, so the requests share one name;
  // any that differ leave the name unknown rather than guessed.
  const std::string name = shownName(requests.front().workspaceName);
  for (const auto& request : requests) {
    if (shownName(request.workspaceName) != name) {
      log::debug(log::domain::app, "the input requests name more than one workspace; none is taken as its name");
      return;
    }
  }
  if (name.empty() || defaults_.string(nameKey(*slug)) == name) return;
  defaults_.setString(nameKey(*slug), name);
}

}  // namespace bv
