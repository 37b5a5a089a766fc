#pragma once

#include <utility>

#include "core/concurrency/observable.h"

namespace bv {

// Sets the value only when it changes, so that followers hear of changes only.
template <class T, class U>
void assign(Observable<T>& observable, U&& value) {
  T next(std::forward<U>(value));
  if (!(observable.get() == next)) observable.set(std::move(next));
}

}  // namespace bv
