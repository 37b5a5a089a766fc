#include "app/model/attention/workspace_names.h"

#include "core/log/log.h"
#include "core/text/plain_text.h"
#include "core/text/trim.h"

namespace bv {

namespace {

constexpr std::string_view kNameKeyPrefix = "BvWorkspaceName.v1.";

std::string nameKey(std::string_view slug) { return std::string(kNameKeyPrefix).append(slug); }

// A name from the server as a line of text the user reads.
std::string shownName(const std::string& name) {
  return text::trimWhitespaceAndNewlines(text::plainText(name, text::LineBreaks::asSpace));
}

}  // namespace

WorkspaceNames::WorkspaceNames(Defaults& defaults, Observable<std::vector<InputRequestItem>>& requests,
                               const Observable<std::optional<std::string>>& pairedSlug)
    : defaults_(defaults), pairedSlug_(pairedSlug) {
  following_ = requests.subscribe([this](const auto& list) { learn(list); });
}

std::optional<std::string> WorkspaceNames::name(std::string_view slug) const {
  auto stored = defaults_.string(nameKey(slug));
  if (!stored || stored->empty()) return std::nullopt;
  return stored;
}

void WorkspaceNames::learn(const std::vector<InputRequestItem>& requests) {
  const auto slug = pairedSlug_.get();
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
