#pragma once

#include <optional>
#include <string>

#include "app/model/web/workspace_web_view.h"

namespace bv {

// A form POST as a page that submits itself. For a web view that can load
// only plain requests: the page stands on the target's origin, so the
// browser sends the form from there (with that Origin header) and keeps
// whatever cookies the answer sets in the view's own store.
struct FormPostPage {
  // The address the page stands at: the target with the fragment "#submit",
  // so the page is never taken for the target's own answer.
  std::string baseURL;
  std::string html;

  bool operator==(const FormPostPage&) const = default;
};

// None unless the request is a POST of a form-encoded body whose pairs all
// decode, to an address with an authority.
std::optional<FormPostPage> formPostPage(const WebRequest& request);

}  // namespace bv
