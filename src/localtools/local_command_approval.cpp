#include "localtools/local_command_approval.h"

#include <charconv>

#include "core/text/graphemes.h"

namespace bv {

std::string sessionKey(const LocalCommandApprovalRequest& request) {
  std::vector<const std::string*> pieces{&request.executablePath, &request.workingDirectory};
  for (const std::string& argument : request.arguments) pieces.push_back(&argument);
  std::string key;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) key += '\x1F';
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, text::graphemeCount(*pieces[i])).ptr;
    key.append(digits, end);
    key += ':';
    key += *pieces[i];
  }
  return key;
}

}  // namespace bv
