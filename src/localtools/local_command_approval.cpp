#include "localtools/local_command_approval.h"

#include "core/text/graphemes.h"
#include "core/text/number_text.h"

namespace bv {

std::string sessionKey(const LocalCommandApprovalRequest& request) {
  std::vector<const std::string*> pieces{&request.executablePath, &request.workingDirectory};
  for (const std::string& argument : request.arguments) pieces.push_back(&argument);
  std::string key;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) key += '\x1F';
    key += text::decimal(text::graphemeCount(*pieces[i]));
    key += ':';
    key += *pieces[i];
  }
  return key;
}

}  // namespace bv
