// Every route module of the server; each exports register(router, state).
import * as desktopInputs from './desktop_inputs.mjs';
import * as desktopModel from './desktop_model.mjs';
import * as desktopRelay from './desktop_relay.mjs';
import * as desktopRuns from './desktop_runs.mjs';
import * as desktopSession from './desktop_session.mjs';
import * as health from './health.mjs';
import * as webAuth from './web_auth.mjs';
import * as webProbe from './web_probe.mjs';
import * as webWorkspace from './web_workspace.mjs';

export const routeModules = [health, desktopSession, desktopRuns, desktopModel, desktopInputs, desktopRelay, webAuth, webWorkspace, webProbe];
