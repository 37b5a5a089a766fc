#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/records/capture_refs.h"
#include "api/records/claim_capture.h"
#include "api/records/run_snapshot_records.h"
#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// One open request of a run for evidence from this Mac.
struct InputRequestItem {
  std::string runId;
  std::string inputRequestId;
  std::string runTitle;
  std::string workspaceName;
  CapturePurpose purpose = CapturePurpose::weeklyReviewMetrics;

  // Items are told apart by the request alone, wherever they are listed or picked.
  const std::string& id() const { return inputRequestId; }
  bool operator==(const InputRequestItem&) const = default;
};

struct InputRequestList {
  std::vector<InputRequestItem> requests;  // in the server's order
  bool operator==(const InputRequestList&) const = default;
};

// Body of the capture-grant request. A browser tab fills origin, path and
// documentBinding; a local capture fills sourceLabel.
struct CaptureGrantRequest {
  std::string runId;
  std::string inputRequestId;
  AdapterRef adapter;
  CaptureKind kind = CaptureKind::chromeTab;
  std::optional<std::string> sourceLabel;
  std::optional<std::string> origin;
  std::optional<std::string> path;
  std::optional<std::string> documentBinding;
  std::string contentHash;  // "sha256:" and 64 lower-case hexadecimal digits
  std::vector<Destination> destinations;
  CapturePurpose purpose = CapturePurpose::weeklyReviewMetrics;
  bool operator==(const CaptureGrantRequest&) const = default;
};

struct CaptureGrantResponse {
  std::string captureGrantId;
  std::string captureProof;
  std::string expiresAt;  // ISO 8601 text, read by whoever checks expiry
  bool operator==(const CaptureGrantResponse&) const = default;
};

enum class ChatPlacementOverride { inherit, cloudOnly };
inline constexpr std::pair<std::string_view, ChatPlacementOverride> kChatPlacementOverrideRawValues[] = {
    {"inherit", ChatPlacementOverride::inherit},
    {"cloud_only", ChatPlacementOverride::cloudOnly},
};

enum class WorkspaceDefaultPlacement { macPreferred, cloudOnly };
inline constexpr std::pair<std::string_view, WorkspaceDefaultPlacement> kWorkspaceDefaultPlacementRawValues[] = {
    {"mac_preferred", WorkspaceDefaultPlacement::macPreferred},
    {"cloud_only", WorkspaceDefaultPlacement::cloudOnly},
};

// Where the turns of one chat conversation run.
struct ChatPlacementState {
  struct ActiveTurn {
    std::string turnId;
    RunnerKind runner = RunnerKind::mac;
    std::string status;  // plain text, not a vocabulary
    bool operator==(const ActiveTurn&) const = default;
  };

  std::string conversationId;
  ChatPlacementOverride override = ChatPlacementOverride::inherit;
  std::optional<ChatPlacementOverride> pendingOverride;
  std::optional<WorkspaceDefaultPlacement> workspaceDefault;
  RunnerKind effective = RunnerKind::mac;
  std::optional<ActiveTurn> activeTurn;
  std::int64_t version = 0;
  bool operator==(const ChatPlacementState&) const = default;
};

// Answer of a chat placement change, tagged by "result" on the wire.
struct ChatPlacementResponse {
  struct Applied {
    ChatPlacementState state;
    bool operator==(const Applied&) const = default;
  };
  struct Accepted {
    ChatPlacementState state;
    bool operator==(const Accepted&) const = default;
  };
  struct Blocked {
    WaitReason blocker = WaitReason::macOffline;
    std::string message;
    ChatPlacementState state;
    bool operator==(const Blocked&) const = default;
  };
  struct Conflict {
    ChatPlacementState state;
    bool operator==(const Conflict&) const = default;
  };

  std::variant<Applied, Accepted, Blocked, Conflict> value;

  // Every case carries the state.
  const ChatPlacementState& state() const;
  bool operator==(const ChatPlacementResponse&) const = default;
};

json::Value encode(const InputRequestItem& item);
json::Value encode(const InputRequestList& list);
json::Value encode(const CaptureGrantRequest& request);
json::Value encode(const CaptureGrantResponse& response);
json::Value encode(ChatPlacementOverride value);
json::Value encode(WorkspaceDefaultPlacement value);
json::Value encode(const ChatPlacementState::ActiveTurn& turn);
json::Value encode(const ChatPlacementState& state);
json::Value encode(const ChatPlacementResponse& response);

InputRequestItem decodeInputRequestItem(const json::Node& n);
InputRequestList decodeInputRequestList(const json::Node& n);
// A missing or null "kind" reads as chromeTab; an unknown kind still fails.
CaptureGrantRequest decodeCaptureGrantRequest(const json::Node& n);
CaptureGrantResponse decodeCaptureGrantResponse(const json::Node& n);
ChatPlacementOverride decodeChatPlacementOverride(const json::Node& n);
WorkspaceDefaultPlacement decodeWorkspaceDefaultPlacement(const json::Node& n);
ChatPlacementState::ActiveTurn decodeChatPlacementStateActiveTurn(const json::Node& n);
ChatPlacementState decodeChatPlacementState(const json::Node& n);
// Reads "state" before "result"; an unknown result fails with
// "unknown placement result \"<result>\"".
ChatPlacementResponse decodeChatPlacementResponse(const json::Node& n);

}  // namespace bv
