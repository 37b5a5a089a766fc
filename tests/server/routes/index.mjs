// Every route module of the server; each exports register(router, state).
import * as health from './health.mjs';

export const routeModules = [health];
