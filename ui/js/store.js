// The page's settings and where it is: one object, changed only through
// set(), which writes the stored settings once per change. The stored entry
// keeps its key and shape across versions, so a person's settings still load.
(function (Z) {
  'use strict';
  const ZM = window.ZM;
  const STORE_KEY = 'zm-fissora-v2';
  const RECENT_CAP = 6;
  const TASKS = ['fission', 'toPortrait', 'toLandscape'];

  const clone = (v) => JSON.parse(JSON.stringify(v));
  const isRecord = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

  const state = {
    page: 'fission',
    lastTask: 'fission',
    srcDir: '',
    dstDir: '',
    fissionCount: ZM.defaults.fissionCount,
    fission: clone(ZM.defaults.fission),
    quality: clone(ZM.defaults.quality),
    convert: clone(ZM.defaults.convert),
    preset: ZM.defaults.preset,
    skipExisting: false,
    recentSrc: [],
    recentDst: [],
  };

  // Records merge member by member, so set({fission: {hflip: true}}) leaves the
  // other fission values alone; anything else replaces what was there.
  function merge(into, patch) {
    for (const [k, v] of Object.entries(patch)) {
      if (isRecord(v) && isRecord(into[k])) merge(into[k], v);
      else into[k] = isRecord(v) || Array.isArray(v) ? clone(v) : v;
    }
  }

  function save() {
    const s = {
      srcDir: state.srcDir, dstDir: state.dstDir, fissionCount: state.fissionCount,
      fission: state.fission, quality: state.quality, convert: state.convert,
      preset: state.preset, lastTask: state.lastTask, skipExisting: state.skipExisting,
      recentSrc: state.recentSrc, recentDst: state.recentDst,
    };
    try { window.localStorage.setItem(STORE_KEY, JSON.stringify(s)); } catch (e) { /* the page goes on from memory */ }
  }

  // What a stored entry of this or an older version gives; a missing or
  // unreadable entry leaves the defaults, and the next change overwrites it.
  function load() {
    let raw = null;
    try { raw = window.localStorage.getItem(STORE_KEY); } catch (e) { raw = null; }
    if (!raw) return;
    let s;
    try { s = JSON.parse(raw); } catch (e) { return; }
    if (!s || typeof s !== 'object') return;
    for (const k of ['srcDir', 'dstDir', 'fissionCount', 'preset', 'lastTask']) {
      if (s[k]) state[k] = s[k];
    }
    if (isRecord(s.fission)) state.fission = Object.assign(clone(ZM.defaults.fission), s.fission);
    if (isRecord(s.quality)) state.quality = Object.assign(clone(ZM.defaults.quality), s.quality);
    if (isRecord(s.convert)) {
      for (const dir of ['toPortrait', 'toLandscape']) {
        if (isRecord(s.convert[dir])) state.convert[dir] = Object.assign(clone(ZM.defaults.convert[dir]), s.convert[dir]);
      }
    }
    if (!TASKS.includes(state.lastTask)) state.lastTask = 'fission';
    state.skipExisting = s.skipExisting === true;
    const texts = (v) => (Array.isArray(v) ? v.filter((d) => typeof d === 'string' && d).slice(0, RECENT_CAP) : []);
    state.recentSrc = texts(s.recentSrc);
    state.recentDst = texts(s.recentDst);
  }

  const store = {
    // The live values, for reading; a change goes through set().
    get: () => state,
    // A copy that its holder may keep or change freely.
    snapshot: () => clone(state),
    set(patch) {
      merge(state, patch);
      save();
    },
    load,
    save,
  };

  Z.store = { RECENT_CAP, store };
})(window.ZMPage = window.ZMPage || {});
