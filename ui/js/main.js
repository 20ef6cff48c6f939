// The page's start-up, the last of the page's scripts: every page has
// registered itself with the frame when its file ran; now the buttons are wired, the stored settings loaded, the
// job events subscribed, the encoder asked for, and the fission page shown.
//
// Everything that comes from the program (file names, log lines, error texts,
// environment facts) is set as text content, never parsed as markup.
(function (Z) {
  'use strict';
  const { bridge, errText } = Z.bridge;
  const { buildSeq, el, goto, isRunning, renderPage } = Z.frame;
  const { encoderCheck } = Z.encoder;
  const { setDirs, showStoredFolders, wireFolders } = Z.folders;
  const { buildConfig, onCancel, onStart, subscribe, showTaskJob } = Z.job;
  const { buildJobPanel } = Z.jobpanel;
  const { buildPreviewButton } = Z.preview;
  const { pushLog } = Z.log;
  const { store } = Z.store;

  el.start.addEventListener('click', onStart);
  el.cancel.addEventListener('click', onCancel);
  el.siteLink.addEventListener('click', (ev) => {
    ev.preventDefault();
    bridge.invoke('open_external', { url: el.siteLink.href }).catch((e) => pushLog('err', errText(e)));
  });

  buildJobPanel();
  buildPreviewButton();
  wireFolders();
  store.load();
  showStoredFolders();
  const TASKS = ['fission', 'toPortrait', 'toLandscape'];
  for (const b of el.sidebar.querySelectorAll('.nav-btn')) {
    b.addEventListener('click', () => {
      goto(b.dataset.page);
      if (TASKS.includes(b.dataset.page)) showTaskJob(b.dataset.page);
    });
  }

  // A handle for looking into the page from outside (developer tools, the
  // window's self-check, the browser tests): settings change through
  // store.set; `state` is a copy of them.
  window.ZMApp = {
    get state() { return Object.assign(store.snapshot(), { running: isRunning() }); },
    store: { get: () => store.snapshot(), set: (patch) => store.set(patch) },
    goto, renderPage, saveState: () => store.save(), buildConfig, pushLog, setDirs,
  };

  // The frame is painted first, on its own, and the fission page is built
  // in the task after that first frame: the window shows itself at once and
  // its first page a frame later, without waiting for the program's answers
  // (the job it keeps, the encoder), which fill in when they come.
  const firstPage = new Promise((shown) => {
    const afterFirstFrame = () => requestAnimationFrame(() => setTimeout(() => {
      if (buildSeq() === 0) goto('fission');   // unless a page was chosen meanwhile
      shown();
    }));
    if (document.readyState === 'complete') afterFirstFrame();
    else window.addEventListener('load', afterFirstFrame, { once: true });
  });
  (async () => {
    await subscribe();
    await encoderCheck();
    await firstPage;
    await showTaskJob('fission');
    document.documentElement.dataset.ready = '1';
  })();
})(window.ZMPage = window.ZMPage || {});
