#include "localtools/readonly_command_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <exception>

#include "core/text/trim.h"
#include "localtools/confined_file.h"
#include "localtools/confined_path.h"
#include "localtools/git_option_grammar.h"
#include "localtools/grep_option_grammar.h"
#include "localtools/local_access_error.h"
#include "localtools/local_pii_guard.h"
#include "localtools/readonly_argument_terms.h"

namespace bv {
namespace {

bool isRefusedFindArgument(std::string_view argument) {
  static constexpr std::array<std::string_view, 8> kRefusedPrimaries = {"-exec",   "-execdir", "-ok",      "-okdir",
                                                                        "-delete", "-fprint",  "-fprintf", "-fls"};
  if (std::find(kRefusedPrimaries.begin(), kRefusedPrimaries.end(), argument) != kRefusedPrimaries.end()) {
    return true;
  }
  if (argument.starts_with("-fprint") || argument.starts_with("-newer")) return true;
  if (argument == "-anewer" || argument == "-cnewer") return true;
  // Following links walks out of the folder; a list of starting points read
  // from a file escapes the path check.
  return argument == "-follow" || argument.starts_with("-files0-from");
}

// Options before a "--" that end in `test`.
bool anyOptionBeforeDashDash(const std::vector<std::string>& args, auto test) {
  for (const std::string& argument : args) {
    if (argument == "--") return false;
    if (test(argument)) return true;
  }
  return false;
}

// wc reads the names of the files to count from a file: those names would
// never meet the path check.
bool readsNamesFromFile(const std::vector<std::string>& args) {
  return anyOptionBeforeDashDash(args,
                                 [](std::string_view a) { return abbreviatesLongOption(a, "--files0-from", "--f"); });
}

// A recursive listing that follows symbolic links walks out of the folder.
bool listsThroughLinks(const std::vector<std::string>& args) {
  const bool recursive = anyOptionBeforeDashDash(args, [](std::string_view a) {
    return (isShortCluster(a) && clusterHasAny(a, "R")) || abbreviatesLongOption(a, "--recursive", "--rec");
  });
  const bool dereferences = anyOptionBeforeDashDash(args, [](std::string_view a) {
    return (isShortCluster(a) && clusterHasAny(a, "L")) || abbreviatesLongOption(a, "--dereference", "--der");
  });
  return recursive && dereferences;
}

}  // namespace

void validateCommandPath(std::string_view operand, const std::string& root, const std::string& workingDirectory) {
  const std::string given(operand);
  const std::string trimmed = text::trimWhitespaceAndNewlines(operand);
  if (trimmed.empty() || trimmed == "-") {
    throw LocalAccessError::invalidPath(
        "Command path operands must name a file or directory inside the approved folder.");
  }
  if (trimmed.find('\0') != std::string::npos || trimmed.find('\\') != std::string::npos || trimmed.starts_with('~')) {
    throw LocalAccessError::pathEscape(given);
  }
  if (hasDotDotPiece(trimmed)) throw LocalAccessError::pathEscape(given);
  const auto resolvedRoot = resolveSymlinks(root);
  if (!resolvedRoot) throw LocalAccessError::pathEscape(given);
  const auto check = [&](const std::string& path) {
    const std::string candidate = path.starts_with('/') ? path : workingDirectory + "/" + path;
    const auto resolved = resolveSymlinks(candidate);
    if (!resolved) throw LocalAccessError::pathEscape(given);
    const auto relative = relativeToRoot(*resolvedRoot, *resolved);
    if (!relative) throw LocalAccessError::pathEscape(given);
    if (!relative->empty() && LocalPIIGuard::isDeniedPath(*relative)) {
      throw LocalAccessError::deniedSensitiveFile(*relative);
    }
    // Another name of the file may lie outside the folder or be sensitive.
    struct stat info {};
    if (::stat(resolved->c_str(), &info) == 0 && hasOtherLinks(info)) throw multiplyLinkedFile(given);
  };
  check(trimmed);
  // The program opens the operand as given: white space around it is part
  // of the name, which may be a link of its own.
  if (given != trimmed) check(given);
}

bool passesCommandPathCheck(std::string_view operand, const std::string& root, const std::string& workingDirectory) {
  try {
    validateCommandPath(operand, root, workingDirectory);
    return true;
  } catch (const LocalAccessError&) {
    return false;
  }
}

bool validateSimplePathCommand(const std::vector<std::string>& args, const std::string& root,
                               const std::string& workingDirectory) {
  bool afterDashDash = false;
  for (const std::string& argument : args) {
    if (!afterDashDash && argument == "--") {
      afterDashDash = true;
      continue;
    }
    if (!afterDashDash && argument.size() > 1 && argument.starts_with('-')) continue;
    if (!passesCommandPathCheck(argument, root, workingDirectory)) return false;
  }
  return true;
}

bool validateFindInvocation(const std::vector<std::string>& args, const std::string& root,
                            const std::string& workingDirectory) {
  if (args.empty()) return false;
  if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return isRefusedFindArgument(a); })) {
    return false;
  }
  std::vector<std::string_view> collected;
  for (const std::string& argument : args) {
    if (argument == "!" || argument == "(") break;
    if (argument.starts_with('-')) {
      if (collected.empty()) break;
      continue;
    }
    collected.push_back(argument);
  }
  if (collected.empty()) return false;
  return std::all_of(collected.begin(), collected.end(),
                     [&](std::string_view a) { return passesCommandPathCheck(a, root, workingDirectory); });
}

bool validateTreeInvocation(const std::vector<std::string>& args, const std::string& root,
                            const std::string& workingDirectory) {
  if (args.empty()) return true;
  for (const std::string& argument : args) {
    if (argument == "-o" || argument == "output") return false;
    if (isLongOption(argument)) {
      const std::string name = longOptionName(argument);
      // Output to a file, and files read as ignore lists, comments or page
      // parts that lie outside the path check.
      static constexpr std::array<std::string_view, 6> kRefused = {"--output", "--gitfile", "--infofile",
                                                                   "--info",   "--hintro",  "--houtro"};
      if (std::find(kRefused.begin(), kRefused.end(), name) != kRefused.end()) return false;
    } else if (isShortCluster(argument) && clusterHasAny(argument, "oRHl")) {
      // -o in any cluster writes a file, -R and -H write pages into every
      // folder, and -l follows links out of the folder.
      return false;
    }
  }
  return validateSimplePathCommand(args, root, workingDirectory);
}

bool isReadOnlyInvocation(std::string_view command, const std::vector<std::string>& args, const std::string& root,
                          const std::string& workingDirectory) {
  // The program sees an argument only up to its first NUL: what was checked
  // would not be what runs ("--" followed by NUL ends its options unseen).
  if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.find('\0') != std::string::npos; })) {
    return false;
  }
  if (command == "pwd") return args.empty();
  if (command == "cat" || command == "head" || command == "tail") {
    return validateSimplePathCommand(args, root, workingDirectory);
  }
  if (command == "ls") return !listsThroughLinks(args) && validateSimplePathCommand(args, root, workingDirectory);
  if (command == "wc") return !readsNamesFromFile(args) && validateSimplePathCommand(args, root, workingDirectory);
  if (command == "find") return validateFindInvocation(args, root, workingDirectory);
  if (command == "tree") return validateTreeInvocation(args, root, workingDirectory);
  if (command == "grep") return validateGrepInvocation(args, root, workingDirectory);
  if (command == "rg") return validateRipgrepInvocation(args, root, workingDirectory);
  if (command == "git") return validateGitInvocation(args, root, workingDirectory);
  return false;
}

}  // namespace bv
