#include "runner/system_signals.h"

namespace bv {

namespace {

enum class Flag { locked, sleeping };

using RunnerOperation = void (*)(RunnerSystemEvents&, const SleepHold&);

// The sleep's hold goes to the runner, which reports before the sleep.
constexpr RunnerOperation kWillSleep = [](RunnerSystemEvents& r, const SleepHold& hold) { r.systemWillSleep(hold); };
constexpr RunnerOperation kDidWake = [](RunnerSystemEvents& r, const SleepHold&) { r.systemDidWake(); };
constexpr RunnerOperation kLocked = [](RunnerSystemEvents& r, const SleepHold&) { r.sessionLocked(); };
constexpr RunnerOperation kUnlocked = [](RunnerSystemEvents& r, const SleepHold&) { r.sessionUnlocked(); };

// One row per signal: what the runner is told, whether the waiting captures
// are dropped, and which flag takes which value.
struct Effects {
  SystemSignal signal;
  RunnerOperation runnerOperation;
  bool clearsCaptures;
  Flag flag;
  bool value;
};

constexpr Effects kEffects[] = {
    {SystemSignal::willSleep, kWillSleep, true, Flag::sleeping, true},
    {SystemSignal::didWake, kDidWake, false, Flag::sleeping, false},
    {SystemSignal::sessionResignedActive, kLocked, true, Flag::locked, true},
    {SystemSignal::sessionBecameActive, kUnlocked, false, Flag::locked, false},
    {SystemSignal::screenLocked, kLocked, true, Flag::locked, true},
    {SystemSignal::screenUnlocked, kUnlocked, false, Flag::locked, false},
};

const Effects& effectsOf(SystemSignal signal) {
  for (const auto& row : kEffects) {
    if (row.signal == signal) return row;
  }
  return kEffects[0];  // unreachable: every signal has a row
}

}  // namespace

SystemSignals::SystemSignals(MainQueue& queue, SystemSignalSource& source) : queue_(queue), source_(source) {}

std::shared_ptr<SystemSignals> SystemSignals::create(MainQueue& queue, SystemSignalSource& source) {
  return std::shared_ptr<SystemSignals>(new SystemSignals(queue, source));
}

SystemSignals::~SystemSignals() = default;

void SystemSignals::start(RunnerSystemEvents& runner, CaptureClearing& captures, ComputerUseRestricting* computerUse) {
  if (started_) return;
  started_ = true;
  tokens_ = source_.watch([this, &runner, &captures, computerUse](SystemSignal signal, const SleepHold& hold) {
    deliver(signal, hold, runner, captures, computerUse);
  });
}

void SystemSignals::deliver(SystemSignal signal, const SleepHold& hold, RunnerSystemEvents& runner,
                            CaptureClearing& captures, ComputerUseRestricting* computerUse) {
  const Effects& effects = effectsOf(signal);
  // The runner's part and the app's part are independent of each other.
  effects.runnerOperation(runner, hold);
  queue_.post([weak = weak_from_this(), &effects, &captures, computerUse] {
    // The targets need outlive only this object: work that comes after it
    // is gone may find them gone too.
    auto self = weak.lock();
    if (!self) return;
    SystemSignals& signals = *self;
    if (effects.clearsCaptures) captures.clearAll();
    (effects.flag == Flag::locked ? signals.isLocked_ : signals.isSleeping_) = effects.value;
    if (computerUse) computerUse->setSystemRestricted(signals.isLocked_, signals.isSleeping_);
  });
}

}  // namespace bv
