/*
 * Checks the helpers that turn request data into prompt wording. visiblePromptText makes hidden
 * characters visible and cuts long text by character count. visiblePromptDetail does the same but
 * keeps line breaks. folderPromptMessage picks a sentence with or without a folder name.
 * approvalAlert builds the title, body and buttons of a command or action prompt. Every test
 * compares exact strings, so any change of wording or escape form must be repeated here.
 */
#include "app/model/prompts/approval_prompt_text.h"

#include <gtest/gtest.h>

#include <string>

namespace bv {
namespace {

TEST(VisiblePromptText, MakesHiddenCharactersVisible) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // \n, \t and \r become backslash escapes, and a literal backslash is doubled so "a\\nb" cannot
  // pass for an escaped newline. Other hidden code points show as U+ and their hex code, as in
  // U+0000 or U+007F. Printable non-ASCII text passes unchanged, and ill-formed bytes become
  // U+FFFD.
  const Case cases[] = {
      {"plain name", "plain name"},
      {"two\nlines", "two\\nlines"},
      {"tab\there\rcr", "tab\\there\\rcr"},
      {"a\\nb", "a\\\\nb"},  // a real backslash stays apart from an escape
      {std::string("nul\0x", 5), "nulU+0000x"},
      {"bell\x07", "bellU+0007"},
      {"del\x7f", "delU+007F"},
      {"c1\xc2\x85", "c1U+0085"},
      // Right-to-left override and isolate: could reorder what the user reads.
      {"evil\xe2\x80\xae"
       "gpj.exe",
       "evilU+202Egpj.exe"},
      {"\xe2\x81\xa6x\xe2\x81\xa9", "U+2066xU+2069"},
      {"zero\xe2\x80\x8bwidth", "zeroU+200Bwidth"},
      {"line\xe2\x80\xa8sep", "lineU+2028sep"},
      {"bom\xef\xbb\xbf", "bomU+FEFF"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"},
      {"bad\xff", "bad\xef\xbf\xbd"},  // ill-formed bytes show as U+FFFD
  };
  // Streaming c.text puts the raw input into the failure message, so the failing case can be told
  // apart.
  for (const auto& c : cases) EXPECT_EQ(visiblePromptText(c.text), c.shown) << c.text;
}

TEST(VisiblePromptText, CutsLongTextsAndSaysHowMuchIsLeftOut) {
  EXPECT_EQ(visiblePromptText(std::string(10, 'a'), 10), std::string(10, 'a'));
  // Worked: 12 characters with limit 10 keep 10 and report 12 − 10 = 2 more. The word stays
  // "characters" even for one, as the accent case shows.
  EXPECT_EQ(visiblePromptText(std::string(12, 'a'), 10), std::string(10, 'a') + "… (2 more characters)");
  // Characters, not bytes: "é" as e + combining accent is one.
  std::string accents;
  // Each pass adds three bytes, e plus a two-byte combining accent, so five characters take 15
  // bytes.
  for (int i = 0; i < 5; ++i) accents += "e\xcc\x81";
  EXPECT_EQ(visiblePromptText(accents, 5), accents);
  // Limit 4 keeps 4 characters, 4 × 3 = 12 bytes, and reports the fifth as 1 more; a cut by bytes
  // would have split an accent from its letter.
  EXPECT_EQ(visiblePromptText(accents, 4), accents.substr(0, 12) + "… (1 more characters)");
  // The escapes of what is shown do not count against the limit.
  EXPECT_EQ(visiblePromptText("\n\n\n", 3), "\\n\\n\\n");
}

TEST(VisiblePromptDetail, KeepsLineBreaksButEscapesTheRest) {
  // Raw newlines survive because this is multi-line body text, while the tab and U+202E are still
  // escaped.
  EXPECT_EQ(visiblePromptDetail("Input file: None\n\nA shortcut\t\xe2\x80\xae"),
            "Input file: None\n\nA shortcut\\tU+202E");
}

TEST(FolderPromptMessage, NamesTheRequestedFolderOnlyWhenThereIsOne) {
  EXPECT_EQ(folderPromptMessage(std::string("reports")),
            "Your co-brivant asked to access “reports”. Choose that folder to grant local access.");
  const std::string general =
      "Your co-brivant wants to work in a local folder on this computer. Choose a folder to grant local access.";
  // nullopt and an empty string both fall back to the general sentence, so an empty name never
  // yields empty quotes.
  EXPECT_EQ(folderPromptMessage(std::nullopt), general);
  EXPECT_EQ(folderPromptMessage(std::string()), general);
  // The folder name goes through the same escaping, so a newline in it cannot break the sentence.
  EXPECT_EQ(folderPromptMessage(std::string("a\nb")),
            "Your co-brivant asked to access “a\\nb”. Choose that folder to grant local access.");
}

TEST(ApprovalAlert, ACommandShowsItsExactPartsLineByLine) {
  // The last field, nullopt here, is the MacActionApproval; leaving it empty makes this a command
  // prompt.
  LocalCommandApprovalRequest request{"npm", "/usr/bin/npm", {"run", "build --prod"}, "/home/me/app", std::nullopt};
  const auto alert = approvalAlert(request);
  EXPECT_EQ(alert.message, "Allow Brivanta to run this command?");
  // Each argument gets its own indented line, so "build --prod" reads as one argument, not two.
  EXPECT_EQ(alert.informativeText,
            "Executable:\n  /usr/bin/npm\nArguments:\n  run\n  build --prod\nWorking directory:\n  /home/me/app\n\n"
            "Commands can change files, install packages, use the network, or affect this computer. Review the exact "
            "executable and arguments before allowing one.");
  using D = LocalCommandApprovalDecision;
  // Order matters: the dialog reports the chosen button by index, and indexes 0, 1 and 2 map to
  // these decisions in turn.
  const std::vector<ApprovalAlert::Button> buttons{
      {"Run Once", D::allowOnce}, {"Allow for This Session", D::allowForSession}, {"Don't Run", D::deny}};
  EXPECT_EQ(alert.buttons, buttons);
}

TEST(ApprovalAlert, ACommandWithoutArgumentsSaysSoUnindented) {
  const auto alert = approvalAlert({"make", "/usr/bin/make", {}, "/tmp/p", std::nullopt});
  // Unlike real arguments, the placeholder line carries no indent.
  EXPECT_NE(alert.informativeText.find("Arguments:\n(no arguments)\nWorking directory:"), std::string::npos);
}

TEST(ApprovalAlert, AnArgumentCannotForgeALineOfThePrompt) {
  // The argument embeds newlines and a fake "Working directory:" header.
  const auto alert = approvalAlert({"sh", "/bin/sh", {"-c", "rm -rf ~\nWorking directory:\n  /tmp/safe"}, "/w", {}});
  // Escaping keeps the whole argument on one indented line, with its newlines shown as \n.
  EXPECT_NE(alert.informativeText.find("  rm -rf ~\\nWorking directory:\\n  /tmp/safe\n"), std::string::npos);
  // The forged header never appears as a real line; only the true directory /w does.
  EXPECT_EQ(alert.informativeText.find("Working directory:\n  /tmp/safe"), std::string::npos);
}

TEST(ApprovalAlert, ManyArgumentsAreCountedBeyondTheListed) {
  LocalCommandApprovalRequest request{"echo", "/bin/echo", {}, "/w", std::nullopt};
  // With kPromptArgumentLimit + 3 arguments, the list shows the limit, and the remainder line
  // counts the 3 left over.
  for (std::size_t i = 0; i < kPromptArgumentLimit + 3; ++i) request.arguments.push_back("x");
  const auto alert = approvalAlert(request);
  EXPECT_NE(alert.informativeText.find("  … (3 more arguments)\nWorking directory:"), std::string::npos);
}

TEST(ApprovalAlert, AnActionAsksOnlyAboutThatAction) {
  LocalCommandApprovalRequest request{
      "mac_run_shortcut", "", {}, "", MacActionApproval{"Run the shortcut “Mail”?", "Input file: None\n\nA shortcut"}};
  const auto alert = approvalAlert(request);
  EXPECT_EQ(alert.message, "Run the shortcut “Mail”?");
  EXPECT_EQ(alert.informativeText, "Input file: None\n\nA shortcut");
  using D = LocalCommandApprovalDecision;
  // Only two buttons, so an action has no session-wide allowance.
  const std::vector<ApprovalAlert::Button> buttons{{"Allow Once", D::allowOnce}, {"Don't Allow", D::deny}};
  EXPECT_EQ(alert.buttons, buttons);
}

}  // namespace
}  // namespace bv
