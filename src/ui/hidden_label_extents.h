#pragma once

namespace bv {

// Where the characters of a label sit, as an accessibility client asks: a
// label that has no window yet (hidden since its window was made, such as
// an empty notice) answers "unknown" as the accessibility toolkit defines
// it (-1), instead of the toolkit failing on the window it lacks. Every
// other label answers as the toolkit does. Idempotent; main thread, before
// the first label's accessible object is made.
void answerExtentsOfHiddenLabels();

}  // namespace bv
