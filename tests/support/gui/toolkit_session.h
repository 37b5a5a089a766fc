#pragma once

#include "gui_session.h"

namespace bv::test {

// The session GTK runs on in this process. The toolkit opens its display,
// reads the user's folders and connects to the session bus once, and keeps
// them until the process ends; so the tests of a program that runs GTK
// itself share one X server, bus and home, started with GTK under the
// comma-decimal locale by the first test that asks and stopped after the
// last. A test's own files go in a folder of its own, not in scratch().
//
// Each test closes the windows and stops the services it started: once it
// has ended, a window of the toolkit still on screen fails it, and the
// toolkit's settings that tests change (the dark variant, animations) go
// back to their start. Throws
// std::runtime_error when GTK cannot start there.
const GuiSession& toolkitSession();

}  // namespace bv::test
