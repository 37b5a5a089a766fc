#pragma once

#include <functional>
#include <vector>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// Every list the app keeps is read element by element: an element this
// version cannot read (another version's form, one edited by hand) is kept
// apart as it stands, by itself, and the others are read. One unreadable
// element never makes the whole list read as none, nor is it dropped.
//
// Takes out of `list` the elements `check` refuses (it throws
// json::DecodeError for one it cannot read), as they stand and in their
// order; the others stay in `list`, in theirs.
std::vector<json::Value> takeUnreadable(json::Array& list, const std::function<void(const json::Node&)>& check);

}  // namespace bv
