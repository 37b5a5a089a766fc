/*
 * Checks that parseShellMessage accepts a parsed JSON value only when it is an object whose "type"
 * member is a string that exactly matches a known message type, and that an accepted message keeps
 * the whole object as its body. Case, spacing and value kind all count, so "SignedOut", "signedOut
 * " and numeric types are refused, as are non-objects.
 */
#include "app/model/web/shell_message.h"

#include <gtest/gtest.h>

#include "core/json/parse.h"

namespace bv {
namespace {

TEST(ShellMessageTest, OnlyANonEmptyObjectWithAKnownTypeIsAMessage) {
  using Type = ShellMessage::Type;
  struct Case {
    const char* body;
    std::optional<Type> type;
  };
  const Case cases[] = {
      {R"({"type":"signedOut"})", Type::signedOut},
      {R"({"type":"openNativeSettings","from":"menu"})", Type::openNativeSettings},
      {R"({"type":"appearance","palette":"grove","dark":false})", Type::appearance},
      {R"({})", std::nullopt},
      {R"({"kind":"signedOut"})", std::nullopt},
      {R"({"type":null})", std::nullopt},
      {R"({"type":1})", std::nullopt},
      {R"({"type":["signedOut"]})", std::nullopt},
      {R"({"type":"SignedOut"})", std::nullopt},
      {R"({"type":"signedOut "})", std::nullopt},
      {R"("signedOut")", std::nullopt},
      {R"(["signedOut"])", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    // A refused parse maps to nullopt, so accepted and refused cases compare in one expression;
    // streaming the body makes a failing case name itself.
    const auto message = parseShellMessage(json::parse(c.body));
    EXPECT_EQ(message ? std::optional<Type>(message->type) : std::nullopt, c.type) << c.body;
  }
}

TEST(ShellMessageTest, TheWholeBodyGoesAlong) {
  const auto body = json::parse(R"({"type":"appearance","palette":"orchid","accent":"#aa00ff","mode":"dark"})");
  const auto message = parseShellMessage(body);
  ASSERT_TRUE(message);
  // Wrapping the body in json::Value lets it compare against the parsed input, so members other
  // than "type", such as "accent" and "mode", must survive the parse.
  EXPECT_EQ(json::Value(message->body), body);
}

}  // namespace
}  // namespace bv
