#pragma once

namespace bv {

// A server's hint beyond this is not waited for longer.
inline constexpr double kMaxServerWaitSeconds = 24 * 60 * 60;

// How long to wait when the server said how long: its hint, but at least one
// second, so that a loop never asks again at once (0, negative and
// not-a-number hints included), and at most kMaxServerWaitSeconds.
double serverWait(double seconds);

}  // namespace bv
