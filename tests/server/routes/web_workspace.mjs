// The web workspace as the desktop shell shows it: the app page, workspace
// pages under /w/<slug> (with ?userContent=1, user content in sandboxed
// frames that may open windows), the setup page for a user without a
// workspace, and files to download. All need the browser session cookie;
// without it they redirect to /login, as the real server does.

import { SHELL_PAGE_SCRIPT } from '../lib/shell_page_script.mjs';
import { escapeHtml, homePath, otherOrigin, page, redirect, sessionOf, workspaceOf } from '../lib/web.mjs';

function toLogin(ctx) {
  return redirect(`/login?${new URLSearchParams({ next: ctx.path })}`, 302);
}

function app(ctx) {
  return sessionOf(ctx) ? redirect(homePath(ctx.state), 302) : toLogin(ctx);
}

function workspacePage(ctx) {
  if (!sessionOf(ctx)) return toLogin(ctx);
  const workspace = workspaceOf(ctx.state, ctx.params.slug);
  if (!workspace) return page('Not found', '<div class="card"><h1>No such workspace</h1></div>', { status: 404 });
  const base = `/w/${encodeURIComponent(workspace.slug)}`;
  const docs = `${otherOrigin(ctx)}/docs`;
  // User content as a workspace shows it: sandboxed, with popups allowed.
  const userContent =
    ctx.query.get('userContent') === '1'
      ? ['script', 'link']
          .map(
            (by) =>
              `<iframe id="content-${by}" sandbox="allow-scripts allow-popups" src="/user/popup.html?by=${by}"></iframe>`,
          )
          .join('\n')
      : '';
  return page(
    workspace.name ?? workspace.slug,
    `<div class="card" data-page="workspace"><h1>${escapeHtml(workspace.name ?? workspace.slug)}</h1>
<p class="muted">${escapeHtml(ctx.path)}</p>
<p>Visits from this browser: <strong id="visits">0</strong></p>
<p><button id="settings" onclick="brivantaPage.post({ type: 'openNativeSettings' })">App settings</button>
<button id="signout">Sign out</button></p>
<p><a id="docs" href="${escapeHtml(docs)}">Documentation</a> ·
<a id="run-window" target="_blank" href="${base}/agent/runs/run_1">Run in a new window</a> ·
<a id="docs-window" target="_blank" href="${escapeHtml(docs)}">Documentation in a new window</a> ·
<a id="download" href="${base}/files/report.bin">Download report</a></p>${userContent}</div>
<script>
  const visits = Number(localStorage.getItem('bv-visits') || '0') + 1;
  localStorage.setItem('bv-visits', String(visits));
  document.getElementById('visits').textContent = visits;
  document.getElementById('signout').onclick = async () => {
    await fetch('/api/auth/sign-out', { method: 'POST' });
    brivantaPage.post({ type: 'signedOut' });
  };
</script>
${SHELL_PAGE_SCRIPT}`,
  );
}

function setupPage(ctx) {
  if (!sessionOf(ctx)) return toLogin(ctx);
  return page(
    'Set up your workspace',
    `<div class="card" data-page="setup"><h1>Create your first workspace</h1>
<p class="muted">Name it and invite your team.</p></div>
${SHELL_PAGE_SCRIPT}`,
  );
}

function file(ctx) {
  if (!sessionOf(ctx)) return toLogin(ctx);
  if (!workspaceOf(ctx.state, ctx.params.slug)) return page('Not found', '<div class="card"><h1>Not found</h1></div>', { status: 404 });
  const name = ctx.params.name.replace(/[^A-Za-z0-9._-]/g, '_');
  return {
    status: 200,
    headers: { 'content-type': 'application/octet-stream', 'content-disposition': `attachment; filename="${name}"` },
    body: `report ${name}\n`,
  };
}

function docs() {
  return page('Documentation', '<div class="card"><h1>Documentation</h1><p>Another origin’s page.</p></div>');
}

export function register(router) {
  router.get('/app', app);
  router.get('/setup', setupPage);
  router.get('/w/:slug/files/:name', file);
  for (const pattern of ['/w/:slug', '/w/:slug/:a', '/w/:slug/:a/:b', '/w/:slug/:a/:b/:c']) router.get(pattern, workspacePage);
  router.get('/docs', docs);
}
