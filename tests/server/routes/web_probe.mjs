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

import { SHELL_PAGE_SCRIPT } from '../lib/shell_page_script.mjs';
import { escapeHtml, otherOrigin, page } from '../lib/web.mjs';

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

export function register(router) {
  router.get('/embed', embed);
  router.get('/frame', frame);
  router.get('/frame/report', () => ({ status: 204 }));
}
