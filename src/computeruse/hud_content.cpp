/*
 * Turns HUDState into the plain HUDContent the panel draws. Text from other applications passes
 * through displayLine, the status and tone follow the session's kind, and the step log appears
 * newest first, cut to a fixed count.
 */
#include "computeruse/hud_content.h"

#include <algorithm>

#include "core/text/graphemes.h"

namespace bv {

namespace {

constexpr std::size_t kShownSteps = 12;
constexpr std::size_t kLineCharacters = 200;

}  // namespace

std::string displayLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  // Only control bytes and DEL become spaces; bytes from 0x80 up are kept, so UTF-8 sequences stay
  // whole.
  for (unsigned char c : text) line.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
  // Cuts by graphemes, not bytes. Example: a 250-grapheme name gives 199 graphemes plus the
  // ellipsis, 200 in all.
  if (text::graphemeCount(line) <= kLineCharacters) return text::graphemePrefix(line, kLineCharacters);
  return text::graphemePrefix(line, kLineCharacters - 1) + "\u2026";
}

HUDContent hudContent(const HUDState& state) {
  HUDContent content;
  content.apps = state.apps;
  for (auto& app : content.apps) app.name = displayLine(app.name);
  // A pid that is not among the listed apps counts as no selection, and observe and arm share that
  // condition.
  const bool selected = state.selectedPid && std::any_of(state.apps.begin(), state.apps.end(),
                                                         [&](const auto& a) { return a.pid == *state.selectedPid; });
  content.selectedPid = selected ? state.selectedPid : std::nullopt;
  content.observeEnabled = selected && !state.busy;
  content.showsStop = state.session.isArmed();
  content.armEnabled = selected && !state.busy;

  switch (state.session.kind) {
    case SessionState::Kind::armed: {
      // Dereferences the session, relying on armed states always being built with one.
      const ArmedSession& s = *state.session.session;
      content.status = "Armed: " + displayLine(s.appName) + " \u2022 Step " + std::to_string(s.stepCount) + "/" +
                       std::to_string(s.maxSteps);
      content.tone = HUDContent::Tone::armed;
      if (state.currentStepLabel) content.statusDetail = displayLine(*state.currentStepLabel);
      break;
    }
    case SessionState::Kind::aborted:
      // The abort reason is used as given, without displayLine.
      content.status = "Stopped: " + state.session.reason;
      content.tone = HUDContent::Tone::stopped;
      break;
    case SessionState::Kind::disarmed:
      content.status = state.trusted ? "Status: Disarmed" : "Accessibility permission required";
      content.tone = state.trusted ? HUDContent::Tone::idle : HUDContent::Tone::warning;
      if (!state.trusted) content.statusDetail = kAccessibilityRemedy;
      break;
  }

  if (const auto& seen = state.lastObservation) {
    std::string observed = "Observed: " + seen->appName;
    if (seen->windowTitle) observed += " \u2014 " + *seen->windowTitle;
    content.observed = displayLine(observed);
    content.nodes = "Nodes: " + std::to_string(seen->nodeCount) +
                    " \u2022 Secure fields redacted: " + std::to_string(seen->redactedSecureFields);
  }
  content.errorText = state.errorText;

  const std::size_t shown = std::min(kShownSteps, state.stepLog.size());
  for (std::size_t i = 0; i < shown; ++i) {
    // Walks from the end of the log. Example: with 20 entries, shown is 12 and the rows are
    // entries 19 down to 8.
    const auto& step = state.stepLog[state.stepLog.size() - 1 - i];
    content.steps.push_back({"#" + std::to_string(step.stepIndex), step.summary});
  }
  if (!state.globalKillSwitch) content.killSwitchNotice = kLocalKillSwitchOnly;
  return content;
}

}  // namespace bv
