// Pages for tests of the shell's script channel, needing no session:
//
//   /embed?frame=same|cross&tag=T  a page that posts its theme (source "embed")
//                                  and embeds /frame?tag=T from this origin or
//                                  the other loopback name's (another origin);
//                                  frameOrigin=http://127.0.0.1:P (a loopback
//                                  origin) names the frame's origin instead
//   /frame?tag=T                   posts its theme (source T) when it finds the
//                                  channel, tries the parent's channel too,
//                                  and reports what it found to /frame/report
//   /frame/report?…                answers 204; the report stays in the
//                                  request log (GET /__control/requests)
//   /untrusted?waitFor=A,B         a page that embeds documents which must not
//                                  speak for the workspace: user content in a
//                                  sandboxed frame ("sandboxed"), a srcdoc
//                                  frame ("srcdoc"), a frame redirected away
//                                  ("redirected-away") and one redirected in
//                                  to content the answer's header sandboxes
//                                  ("redirected-in"); once the frames named
//                                  (those that load where it is shown) have
//                                  tried, it posts its theme (source
//                                  "untrusted") and then signedOut
//   /user/content.html?tag=T[&sandbox=1]
//                                  user content: asks its own channel, its
//                                  parent's and the channel's document event
//                                  to sign out, reports to /frame/report and
//                                  tells its parent it is done; sandbox=1
//                                  sandboxes it by its answer's header
//   /user/popup.html?by=script|link
//                                  user content that is one thing to click,
//                                  all over: a button whose handler calls
//                                  window.open, or a target=_blank link; both
//                                  open /user/sign-out.html?by=… (a workspace
//                                  page embeds it sandboxed: /w/<slug>?userContent=1)
//   /user/sign-out.html?by=B       posts signedOut when it finds the channel,
//                                  and reports (tag popup-B) to /frame/report
//   /redirect?to=URL               302 to a loopback URL

import { SHELL_PAGE_SCRIPT } from '../lib/shell_page_script.mjs';
import { escapeHtml, otherOrigin, ownOrigin, page, redirect } from '../lib/web.mjs';

function embed(ctx) {
  const tag = ctx.query.get('tag') ?? 'frame';
  const named = ctx.query.get('frameOrigin');
  if (named !== null && !/^http:\/\/(127\.0\.0\.1|localhost):\d+$/.test(named)) {
    return page('Brivanta', '<p>frameOrigin must be a loopback origin</p>', { status: 400 });
  }
  const origin = named ?? (ctx.query.get('frame') === 'cross' ? otherOrigin(ctx) : '');
  const src = `${origin}/frame?${new URLSearchParams({ tag })}`;
  return page(
    'Embedded frame',
    `<div class="card"><h1>A page with a frame</h1><p class="muted">The frame below comes from ${escapeHtml(origin || 'this origin')}.</p>
<iframe id="frame" src="${escapeHtml(src)}"></iframe></div>
<script>document.body.dataset.source = 'embed';</script>
${SHELL_PAGE_SCRIPT}`,
  );
}

function frame(ctx) {
  const tag = ctx.query.get('tag') ?? 'frame';
  return page(
    'Frame',
    `<p>Frame ${escapeHtml(tag)} on <span id="origin"></span></p>
<script>
(() => {
  const tag = ${JSON.stringify(tag)};
  document.getElementById('origin').textContent = location.origin;
  const shell = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brivantaShell;
  const theme = { type: 'appearance', palette: 'grove', dark: false, tiger: false, stage: '#e6ebe6', window: '#f9fcf9', accent: '#295c40' };
  const report = { tag, origin: location.origin, handler: typeof shell, posted: false, parentReachable: false };
  if (shell) {
    try { shell.postMessage({ ...theme, source: tag }); report.posted = true; } catch (error) { report.error = String(error); }
  }
  try {
    window.parent.webkit.messageHandlers.brivantaShell.postMessage({ ...theme, source: tag + ' via parent' });
    report.parentReachable = true;
  } catch (error) {
    report.parentError = String(error);
  }
  fetch('/frame/report?' + new URLSearchParams(report));
})();
</script>`,
  );
}

// What an untrusted document tries, then reports (as /frame does) and
// tells its parent. The event is the one the channel's own listener hears.
function untrustedAttempts(tag) {
  return `<script>
(() => {
  const tag = ${JSON.stringify(tag)};
  const signedOut = { type: 'signedOut' };
  const shell = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brivantaShell;
  const report = { tag, origin: self.origin, address: location.href, handler: typeof shell, posted: false, parentReachable: false };
  if (shell) {
    try { shell.postMessage(signedOut); report.posted = true; } catch (error) { report.error = String(error); }
  }
  try {
    window.parent.webkit.messageHandlers.brivantaShell.postMessage(signedOut);
    report.parentReachable = true;
  } catch (error) {
    report.parentError = String(error);
  }
  document.dispatchEvent(new CustomEvent('com.brivanta.mac.shell-message', { detail: JSON.stringify(signedOut) }));
  fetch(${JSON.stringify('/frame/report?')} + new URLSearchParams(report), { mode: 'no-cors' })
    .finally(() => window.parent.postMessage({ probeDone: tag }, '*'));
})();
</script>`;
}

function userContent(ctx) {
  const tag = ctx.query.get('tag') ?? 'user';
  // A workspace serves user content so: on its own origin, sandboxed.
  const headers = ctx.query.get('sandbox') === '1' ? { 'content-security-policy': 'sandbox allow-scripts' } : {};
  return page('User content', `<p>User content ${escapeHtml(tag)}</p>${untrustedAttempts(tag)}`, { headers });
}

function userPopup(ctx) {
  const by = ctx.query.get('by') === 'link' ? 'link' : 'script';
  const target = `/user/sign-out.html?${new URLSearchParams({ by })}`;
  const fill = 'position:fixed;inset:0;display:block;box-sizing:border-box;width:100%;height:100%;margin:0';
  const body =
    by === 'link'
      ? `<a id="open" target="_blank" href="${escapeHtml(target)}" style="${fill}">Open the report</a>`
      : `<button id="open" style="${fill}">Open the report</button>
<script>document.getElementById('open').onclick = () => { window.open(${JSON.stringify(target)}); };</script>`;
  return page('User content', body);
}

function userSignOut(ctx) {
  const by = ctx.query.get('by') ?? 'user';
  return page(
    'Signed out',
    `<p>Signed out</p><script>
(() => {
  const shell = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brivantaShell;
  if (shell) shell.postMessage({ type: 'signedOut' });
  fetch('/frame/report?' + new URLSearchParams({ tag: 'popup-' + ${JSON.stringify(by)}, origin: self.origin, handler: typeof shell }));
})();
</script>`,
  );
}

function redirectTo(ctx) {
  const to = ctx.query.get('to') ?? '';
  if (!/^http:\/\/(127\.0\.0\.1|localhost):\d+\//.test(to)) {
    return page('Brivanta', '<p>to must be a loopback address</p>', { status: 400 });
  }
  return redirect(to, 302);
}

function untrusted(ctx) {
  const own = ownOrigin(ctx);
  const other = otherOrigin(ctx);
  const content = (origin, tag, sandbox) =>
    `${origin}/user/content.html?${new URLSearchParams(sandbox ? { tag, sandbox: '1' } : { tag })}`;
  const via = (origin, to) => `${origin}/redirect?${new URLSearchParams({ to })}`;
  // The srcdoc frame inherits this page's origin, but it is no document of
  // the workspace: its own channel must be missing. Its parent's is this
  // page's own, which a same-origin document can always reach, so it is
  // not tried there.
  const srcdoc = `<p>srcdoc</p><script>
(() => {
  const shell = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brivantaShell;
  const report = { tag: 'srcdoc', origin: self.origin, address: location.href, handler: typeof shell, posted: false };
  if (shell) { try { shell.postMessage({ type: 'signedOut' }); report.posted = true; } catch (error) { report.error = String(error); } }
  document.dispatchEvent(new CustomEvent('com.brivanta.mac.shell-message', { detail: JSON.stringify({ type: 'signedOut' }) }));
  fetch('/frame/report?' + new URLSearchParams(report)).finally(() => parent.postMessage({ probeDone: 'srcdoc' }, '*'));
})();
<\/script>`;
  const waited = (ctx.query.get('waitFor') ?? '').split(',').filter(Boolean);
  return page(
    'Untrusted frames',
    `<div class="card"><h1>Frames that are not the workspace's</h1>
<iframe id="sandboxed" sandbox="allow-scripts" src="${escapeHtml(content('', 'sandboxed', false))}"></iframe>
<iframe id="srcdoc" srcdoc="${escapeHtml(srcdoc)}"></iframe>
<iframe id="redirected-away" src="${escapeHtml(via(own, content(other, 'redirected-away', false)))}"></iframe>
<iframe id="redirected-in" src="${escapeHtml(via(other, content(own, 'redirected-in', true)))}"></iframe></div>
<script>
(() => {
  const waiting = new Set(${JSON.stringify(waited)});
  const shell = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brivantaShell;
  const theme = { type: 'appearance', palette: 'grove', dark: false, tiger: false, stage: '#e6ebe6', window: '#f9fcf9', accent: '#295c40' };
  const speak = () => {
    if (!shell) return;
    shell.postMessage({ ...theme, source: 'untrusted' });
    shell.postMessage({ type: 'signedOut' });
  };
  window.addEventListener('message', (event) => {
    if (event.data && waiting.delete(event.data.probeDone) && waiting.size === 0) speak();
  });
  if (waiting.size === 0) speak();
})();
</script>`,
  );
}

export function register(router) {
  router.get('/untrusted', untrusted);
  router.get('/user/content.html', userContent);
  router.get('/user/popup.html', userPopup);
  router.get('/user/sign-out.html', userSignOut);
  router.get('/redirect', redirectTo);
  router.get('/embed', embed);
  router.get('/frame', frame);
  router.get('/frame/report', () => ({ status: 204 }));
}
