#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// One action on the target application. Nothing in this build performs
// one; the records exist for the session's step log.
struct ComputerUseAction {
  struct Press {
    std::string ref;
    bool operator==(const Press&) const = default;
  };
  struct SetValue {
    std::string ref;
    std::string text;
    bool operator==(const SetValue&) const = default;
  };
  struct Raise {
    std::string ref;
    bool operator==(const Raise&) const = default;
  };
  struct ClickPoint {
    double x = 0;
    double y = 0;
    bool doubleClick = false;
    bool operator==(const ClickPoint&) const = default;
  };
  struct TypeText {
    std::string text;
    bool operator==(const TypeText&) const = default;
  };
  struct Scroll {
    double x = 0;
    double y = 0;
    std::int32_t deltaY = 0;
    bool operator==(const Scroll&) const = default;
  };
  struct Hotkey {
    std::uint16_t keyCode = 0;
    std::vector<std::string> modifiers;
    bool operator==(const Hotkey&) const = default;
  };

  std::variant<Press, SetValue, Raise, ClickPoint, TypeText, Scroll, Hotkey> value;
  bool operator==(const ComputerUseAction&) const = default;
};

// One logged step of an armed session.
struct ComputerUseStepLog {
  std::string id;
  std::int64_t stepIndex = 0;
  std::string timestamp;
  std::string summary;
  ComputerUseAction action;
  bool operator==(const ComputerUseStepLog&) const = default;
};

// An action is an object with exactly one member, keyed by its case name
// ("press", "setValue", …), whose value holds the payload's members.
json::Value encode(const ComputerUseAction& a);
json::Value encode(const ComputerUseStepLog& s);

ComputerUseAction decodeComputerUseAction(const json::Node& n);
ComputerUseStepLog decodeComputerUseStepLog(const json::Node& n);

}  // namespace bv
