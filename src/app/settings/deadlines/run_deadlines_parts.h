#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "app/model/app/app_model.h"
#include "app/settings/deadlines/run_deadlines_model.h"
#include "runner/runner_controller.h"

namespace bv {

// The run deadlines over the app's own objects: the runs of the app model's
// capture inbox, the snapshots through the runner controller's API client,
// the run pages under the app's server origin and the paired (else the
// app's) workspace, the calendar for deadlines kept in `defaults`; the
// sign-in followed through the app model, the pairing and the keyring
// through the runner controller. `addToCalendar`, `isInCalendar` and
// `calendars` are the calendar service's.
RunDeadlinesModel::Parts runDeadlinesParts(
    MainQueue& queue, BackgroundWork& background, Defaults& defaults, const std::shared_ptr<RunnerController>& runner,
    AppModel& model, std::function<std::string(const RunDeadlineEvent&, std::stop_token)> addToCalendar,
    std::function<std::optional<std::string>(const std::string&, std::stop_token)> isInCalendar,
    std::function<DeadlineCalendars(std::stop_token)> calendars = {});

}  // namespace bv
