#pragma once

#include <string>

#include "api/identity/pkce.h"
#include "support/reference_server.h"

namespace bv::test {

// A pairing the reference server will accept once, as its pairing page would
// approve it: a code bound to a fresh verifier, a state and the device key.
struct ScriptedPairing {
  std::string code = "code-1";
  std::string state = "state-1";
  std::string verifier = PKCE::verifier();
};

inline ScriptedPairing schedulePairing(ReferenceServer& server, const std::string& thumbprint) {
  ScriptedPairing pairing;
  server.control("pairing", json::Object{{"code", pairing.code},
                                         {"codeChallenge", PKCE::challenge(pairing.verifier)},
                                         {"state", pairing.state},
                                         {"jkt", thumbprint}});
  return pairing;
}

}  // namespace bv::test
