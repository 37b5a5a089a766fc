// The script the web workspace's pages run to speak to the desktop shell
// through window.webkit.messageHandlers.brivantaShell: it posts the theme
// ("appearance") when the page loads and whenever the shell changes the
// palette or mode through window.brivantaAppearance, and offers
// window.brivantaPage.post(body) to the page's buttons. Outside the shell the
// channel is missing and nothing is posted.
//
// The page's body may carry data-source="…": it goes along in every
// appearance message, so a test can tell which page or frame sent one.

const PALETTES = {
  // [light stage, window, accent], [dark stage, window, accent]
  default: [['#f2ede5', '#fffcf7', '#994024'], ['#110f0d', '#1b1714', '#e99775']],
  glacier: [['#e3ebf0', '#f8fcfe', '#285b9a'], ['#080e13', '#12191f', '#7ba7e0']],
  grove: [['#e6ebe6', '#f9fcf9', '#295c40'], ['#0a0f0a', '#141a14', '#85b096']],
  orchid: [['#ebe8f0', '#fcfafe', '#6e4178'], ['#0f0c12', '#1a161e', '#bc94c6']],
  graphite: [['#e7eaec', '#fafbfc', '#181b1e'], ['#0c0d10', '#16181b', '#edeef0']],
};

export const SHELL_PAGE_SCRIPT = `<script>
(() => {
  const PALETTES = ${JSON.stringify(PALETTES)};
  const shell = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brivantaShell;
  const read = (key, fallback) => { try { return localStorage.getItem(key) || fallback; } catch { return fallback; } };
  const keep = (key, value) => { try { localStorage.setItem(key, value); } catch {} };
  let palette = PALETTES[read('bv-palette', 'default')] ? read('bv-palette', 'default') : 'default';
  let mode = ['light', 'dark', 'system'].includes(read('bv-mode', 'system')) ? read('bv-mode', 'system') : 'system';
  const isDark = () => mode === 'dark' || (mode === 'system' && matchMedia('(prefers-color-scheme: dark)').matches);
  function post(body) { if (shell) shell.postMessage(body); }
  function apply() {
    const dark = isDark();
    const [stage, window_, accent] = PALETTES[palette][dark ? 1 : 0];
    document.body.style.background = stage;
    document.body.style.color = dark ? '#f2ede5' : '#1b1714';
    const body = { type: 'appearance', palette, dark, tiger: false, stage, window: window_, accent, mode };
    if (document.body.dataset.source) body.source = document.body.dataset.source;
    post(body);
  }
  window.brivantaAppearance = {
    setPalette(value) { if (PALETTES[value]) { palette = value; keep('bv-palette', value); apply(); } },
    setMode(value) { if (['light', 'dark', 'system'].includes(value)) { mode = value; keep('bv-mode', value); apply(); } },
  };
  window.brivantaPage = { post, hasShell: Boolean(shell) };
  apply();
})();
</script>`;
