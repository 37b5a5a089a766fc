#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv {

// Whether a command of the read-only list may run without asking the user:
// true only when its arguments provably read, and only read, inside the
// approved folder, and name nothing sensitive. False never refuses anything;
// the exact command then needs the user's approval. None of these throws.
//
// `root` is the approved folder's root with its symbolic links resolved and
// `workingDirectory` the command's working directory inside it, both absolute;
// `args` are the arguments without the program name.

bool isReadOnlyInvocation(std::string_view command, const std::vector<std::string>& args, const std::string& root,
                          const std::string& workingDirectory);

// The check every grammar applies to a path it lets through: the operand,
// resolved against the working directory and through symbolic links, lies
// inside the folder and is not sensitive. It need not exist. Throws
// LocalAccessError (invalidPath, pathEscape, deniedSensitiveFile).
void validateCommandPath(std::string_view operand, const std::string& root, const std::string& workingDirectory);

// validateCommandPath as an answer.
bool passesCommandPathCheck(std::string_view operand, const std::string& root, const std::string& workingDirectory);

// ls, cat, head, tail and wc: every path operand passes the path check.
bool validateSimplePathCommand(const std::vector<std::string>& args, const std::string& root,
                               const std::string& workingDirectory);

bool validateFindInvocation(const std::vector<std::string>& args, const std::string& root,
                            const std::string& workingDirectory);

bool validateTreeInvocation(const std::vector<std::string>& args, const std::string& root,
                            const std::string& workingDirectory);

}  // namespace bv
