// A scrolling list that keeps in the page only the rows in view and a
// screen's worth around them, so that a job of thousands of files or a log
// of thousands of lines costs a frame what a few dozen rows cost. The rows
// stay the box's own children, between two empty spacers that stand for the
// rows left out (hidden from screen readers; each row says its place).
// Rows may differ in height: each is measured once drawn, and the mean of the
// measured ones stands in for the rest.
(function (Z) {
  'use strict';

  const OVERSCAN = 1;   // screens drawn above and below the view

  // box: the scrolling element. rowEl(i): a new element for row i.
  // fresh(i, el): brings row i's element up to date in place (optional).
  // spacerTag: what may stand among the box's rows ('li' in a list).
  function virtualList(box, { rowEl, fresh, guess = 20, spacerTag = 'div' }) {
    const spacer = () => {
      const e = document.createElement(spacerTag);
      e.className = 'vl-spacer';
      e.setAttribute('aria-hidden', 'true');
      return e;
    };
    const before = spacer(), after = spacer();
    let count = 0;
    let heights = [];            // measured heights, 0 where not measured yet
    let measuredSum = 0, measuredN = 0;
    let offsets = null;          // offsets[i]: the top of row i from the first row's; null when stale
    let shown = new Map();       // index -> element, in the page now
    let pending = false;
    let stick = false;           // bring the end into view at the next drawing
    let follow = -1;             // a row to bring into view at the next drawing
    let positioned = false;      // the box's position checked

    const estimate = () => (measuredN ? measuredSum / measuredN : guess);

    function setHeight(i, hgt) {
      if (!(hgt > 0) || Math.abs((heights[i] || 0) - hgt) < 0.5) return false;
      if (heights[i]) { measuredSum -= heights[i]; measuredN -= 1; }
      heights[i] = hgt;
      measuredSum += hgt;
      measuredN += 1;
      offsets = null;
      return true;
    }

    function layout() {
      if (offsets) return offsets;
      offsets = new Float64Array(count + 1);
      const est = estimate();
      for (let i = 0; i < count; i++) offsets[i + 1] = offsets[i] + (heights[i] || est);
      return offsets;
    }

    // The first row whose bottom lies below y.
    function indexAt(y) {
      const o = layout();
      let lo = 0, hi = count;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (o[mid + 1] <= y) lo = mid + 1; else hi = mid;
      }
      return Math.min(lo, Math.max(0, count - 1));
    }

    // Draws the rows of the current view; measures what it drew, and draws
    // again when the measures moved the view (a few rounds at most).
    function draw() {
      if (!box.isConnected) return;
      if (before.parentNode !== box) box.prepend(before);
      if (after.parentNode !== box) box.append(after);
      // Rows' offsets are read from the box. Asked once: asking works out
      // the page's style at the start of every drawing.
      if (!positioned) {
        positioned = true;
        if (getComputedStyle(box).position === 'static') box.style.position = 'relative';
      }
      for (let round = 0; round < 4; round++) {
        const o = layout();
        const view = box.clientHeight || 400;
        if (follow >= 0 && follow < count) {
          const top = o[follow], bottom = o[follow + 1];
          const inner = box.scrollTop - before.offsetTop;
          if (top < inner || bottom > inner + view) box.scrollTop = Math.max(0, top + before.offsetTop - view / 2);
        }
        if (stick) box.scrollTop = box.scrollHeight;
        const y = Math.max(0, box.scrollTop - before.offsetTop);
        const first = count ? indexAt(Math.max(0, y - view * OVERSCAN)) : 0;
        const last = count ? indexAt(y + view * (1 + OVERSCAN)) : -1;
        for (const [i, e] of shown) {
          if (i < first || i > last) { e.remove(); shown.delete(i); }
        }
        // In order: each row goes before the next one drawn.
        let next = after;
        for (let i = last; i >= first; i--) {
          let e = shown.get(i);
          if (!e) {
            e = rowEl(i);
            e.dataset.row = String(i);
            shown.set(i, e);
            box.insertBefore(e, next);
          } else if (e.nextSibling !== next) {
            box.insertBefore(e, next);
          }
          next = e;
        }
        before.style.height = o[first] + 'px';
        after.style.height = (count ? o[count] - o[last + 1] : 0) + 'px';
        // Each drawn row's pitch: from its top to the next one's (margins
        // included), the last its own box.
        // The view moved only where a row's height differs from the one it
        // was laid out with: rows as tall as the estimate are drawn once.
        let moved = false;
        for (let i = first; i <= last; i++) {
          const e = shown.get(i);
          const n = shown.get(i + 1) || (i === last ? after : null);
          const hgt = n ? n.offsetTop - e.offsetTop : e.offsetHeight;
          const was = o[i + 1] - o[i];
          setHeight(i, hgt);
          if (Math.abs(was - hgt) >= 0.5) moved = true;
        }
        if (!moved) break;
      }
      follow = -1;
      stick = false;
    }

    function drawSoon() {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => { pending = false; draw(); });
    }

    box.addEventListener('scroll', drawSoon, { passive: true });

    return {
      // n rows from scratch (every earlier row gone).
      reset(n) {
        for (const e of shown.values()) e.remove();
        shown = new Map();
        // The rows measured so far say how tall the new ones will be.
        guess = estimate();
        count = n;
        heights = new Array(n).fill(0);
        measuredSum = 0;
        measuredN = 0;
        offsets = null;
        drawSoon();
      },
      // k more rows at the end.
      append(k) {
        for (let i = 0; i < k; i++) heights.push(0);
        count += k;
        offsets = null;
        drawSoon();
      },
      // k rows from row at on are gone; the rows after them move up, and
      // keep their elements and their measures.
      remove(at, k) {
        k = Math.min(k, count - at);
        if (!(k > 0)) return;
        const kept = new Map();
        for (const [i, e] of shown) {
          if (i < at) kept.set(i, e);
          else if (i >= at + k) { e.dataset.row = String(i - k); kept.set(i - k, e); }
          else e.remove();
        }
        shown = kept;
        for (let i = at; i < at + k; i++) {
          if (heights[i]) { measuredSum -= heights[i]; measuredN -= 1; }
        }
        heights.splice(at, k);
        count -= k;
        offsets = null;
        drawSoon();
      },
      // Row i changed: brought up to date where it is shown, measured anew.
      update(i) {
        const e = shown.get(i);
        if (!e) return;
        if (fresh) fresh(i, e);
        else { const n = rowEl(i); n.dataset.row = String(i); e.replaceWith(n); shown.set(i, n); }
        drawSoon();
      },
      // Every shown row up to date (rows that changed all at once).
      updateAll() {
        for (const i of Array.from(shown.keys())) this.update(i);
      },
      scrollToEnd() { stick = true; drawSoon(); },
      showRow(i) { follow = i; drawSoon(); },
      get count() { return count; },
      drawNow: draw,
    };
  }

  Z.vlist = { virtualList };
})(window.ZMPage = window.ZMPage || {});
