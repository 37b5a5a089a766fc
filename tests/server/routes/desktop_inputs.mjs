// Input requests, capture grants and chat placement. A capture grant queues
// the metrics step that a claim naming the capture then receives.

import { createHash, randomBytes } from 'node:crypto';

import { body, invalid, noBody, notFound, operation } from '../lib/api.mjs';
import { json } from '../lib/http.mjs';
import { CaptureGrantRequest, ChatPlacementRequest } from '../lib/records.mjs';

function inputRequests(ctx) {
  noBody(ctx);
  return json(200, { requests: ctx.state.inputRequests });
}

function createCaptureGrant(ctx) {
  const { state } = ctx;
  const request = body(ctx, CaptureGrantRequest);
  const open = state.inputRequests.some((item) => item.runId === request.runId && item.inputRequestId === request.inputRequestId);
  if (!open) throw notFound(`no open input request ${request.inputRequestId} in run ${request.runId}`);
  const kind = request.kind ?? 'chrome_tab';
  const tab = kind === 'chrome_tab';
  const tabFields = ['origin', 'path', 'documentBinding'].filter((name) => name in request);
  if (tab && tabFields.length !== 3) throw invalid('a browser-tab capture needs origin, path and documentBinding');
  if (!tab && (tabFields.length > 0 || !('sourceLabel' in request))) throw invalid('a local capture has a sourceLabel and no origin, path or documentBinding');
  if (tab && 'sourceLabel' in request) throw invalid('a browser-tab capture has no sourceLabel');

  const captureGrantId = state.nextId('grant');
  const grant = {
    ...request,
    kind,
    captureGrantId,
    captureProof: `proof_${createHash('sha256').update(captureGrantId).update(randomBytes(16)).digest('base64url')}`,
    expiresAt: new Date(Date.now() + state.config.captureGrantTtlSeconds * 1000).toISOString(),
  };
  state.captureGrants.set(captureGrantId, grant);
  state.queueStep({
    runId: request.runId,
    stepKind: 'weekly_review.metrics',
    inputRefs: [{ kind: 'capture_grant', id: captureGrantId }],
    captureGrantId,
  });
  return json(200, { captureGrantId, captureProof: grant.captureProof, expiresAt: grant.expiresAt });
}

// No client operation carries chat placement; this server offers it as
// GET and POST conversations/{id}/placement.
function placementState(state, conversationId) {
  let placement = state.chatPlacements.get(conversationId);
  if (!placement) {
    placement = { conversationId, override: 'inherit', workspaceDefault: 'mac_preferred', effective: 'mac', version: 1 };
    state.chatPlacements.set(conversationId, placement);
  }
  return placement;
}

function getPlacement(ctx) {
  noBody(ctx);
  return json(200, placementState(ctx.state, ctx.params.conversationId));
}

function setPlacement(ctx) {
  const { override } = body(ctx, ChatPlacementRequest);
  const placement = placementState(ctx.state, ctx.params.conversationId);
  placement.override = override;
  placement.effective = override === 'cloud_only' ? 'cloud' : 'mac';
  placement.version += 1;
  return json(200, { result: 'applied', state: placement });
}

export function register(router) {
  operation(router, 'GET', 'input-requests', inputRequests);
  operation(router, 'POST', 'captures', createCaptureGrant);
  operation(router, 'GET', 'conversations/:conversationId/placement', getPlacement);
  operation(router, 'POST', 'conversations/:conversationId/placement', setPlacement);
}
