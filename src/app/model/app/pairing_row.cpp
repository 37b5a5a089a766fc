#include "app/model/app/pairing_row.h"

namespace bv {

PairingRow pairingRow(const AppModel& model, bool paired) {
  PairingRow row;
  row.visible = model.phase.get().kind == AppPhase::Kind::signedIn && !paired;
  if (!row.visible) return row;
  const PairingPhase pairing = model.pairingPhase.get();
  const bool busy = pairing.kind == PairingPhase::Kind::prompting || pairing.kind == PairingPhase::Kind::exchanging;
  row.enabled = !busy && model.currentWorkspaceSlug().has_value();
  if (pairing.kind == PairingPhase::Kind::failed) row.failure = pairing.message;
  return row;
}

PairingRow offeredPairingRow(const AppModel& model, bool paired) {
  switch (model.pairingPhase.get().kind) {
    case PairingPhase::Kind::preparing:
    case PairingPhase::Kind::prompting:
    case PairingPhase::Kind::exchanging: return {};
    default: return pairingRow(model, paired);
  }
}

}  // namespace bv
