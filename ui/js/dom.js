// Page-building helpers. Text is always set as text content, never parsed as
// markup; the only bold pieces are those of fixed texts (appendRich).
(function (Z) {
  'use strict';
  function h(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function pageHead(title, desc) {
    const head = h('div', 'page-head');
    head.appendChild(h('h2', '', title));
    if (desc) head.appendChild(h('p', '', desc));
    return head;
  }

  // With a title the card keeps its head as `head`, so that a control can be
  // added to its right.
  function card(title, desc) {
    const c = h('section', 'card');
    if (title) {
      const head = h('div', 'card-head');
      const titles = h('div', 'card-titles');
      titles.appendChild(h('div', 'card-title', title));
      if (desc) titles.appendChild(h('div', 'card-desc', desc));
      head.appendChild(titles);
      c.appendChild(head);
      c.head = head;
    }
    return c;
  }

  let fieldIds = 0;

  // The visible label names the control it stands beside (for screen readers
  // and for a click on the words).
  function field(label, control, hint) {
    const row = h('div', 'form-row');
    if (label) {
      const l = h('label', 'form-label', label);
      const target = control.matches('input, select, textarea') ? control : control.querySelector('input, select, textarea');
      if (target) {
        if (!target.id) target.id = 'field-' + (++fieldIds);
        l.htmlFor = target.id;
      }
      row.appendChild(l);
    }
    row.appendChild(control);
    if (hint) row.appendChild(h('div', 'form-hint', hint));
    return row;
  }

  // options: [value, label] pairs; values travel as text.
  function selectBox(options, value, onChange) {
    const s = h('select', 'select');
    for (const [v, label] of options) {
      const o = h('option', '', label);
      o.value = String(v);
      s.appendChild(o);
    }
    s.value = String(value);
    s.addEventListener('change', () => onChange(s.value));
    return s;
  }

  function segGroup(items, activeId, onPick) {
    const row = h('div', 'seg');
    for (const it of items) {
      const b = h('button', 'seg-item' + (it.id === activeId ? ' active' : ''));
      b.type = 'button';
      b.appendChild(h('div', 'seg-name', it.name));
      if (it.desc) b.appendChild(h('div', 'seg-desc', it.desc));
      b.addEventListener('click', () => onPick(it.id));
      row.appendChild(b);
    }
    return row;
  }

  // rows: [key, value, monospace?]
  function kvList(rows) {
    const list = h('div', 'kv');
    for (const [k, v, mono] of rows) {
      const row = h('div', 'kv-row');
      row.appendChild(h('div', 'kv-k', k));
      row.appendChild(h('div', 'kv-v' + (mono ? ' mono' : ''), v));
      list.appendChild(row);
    }
    return list;
  }

  function statBox(num, label, kind) {
    const s = h('div', 'stat' + (kind ? ' ' + kind : ''));
    s.appendChild(h('div', 'stat-num', num));
    s.appendChild(h('div', 'stat-label', label));
    return s;
  }

  // label: the words the box stands for (its accessible name).
  function checkBox(checked, onToggle, label) {
    const b = h('button', 'check' + (checked ? ' checked' : ''));
    b.type = 'button';
    b.setAttribute('role', 'checkbox');
    if (label) b.setAttribute('aria-label', label);
    b.setAttribute('aria-checked', checked ? 'true' : 'false');
    b.addEventListener('click', (ev) => { ev.stopPropagation(); onToggle(); });
    return b;
  }

  function setChecked(box, on) {
    box.classList.toggle('checked', on);
    box.setAttribute('aria-checked', on ? 'true' : 'false');
  }

  function toggleSwitch(on, onChange, label) {
    const wrap = h('label', 'switch');
    const input = h('input');
    input.type = 'checkbox';
    if (label) input.setAttribute('aria-label', label);
    input.checked = !!on;
    input.addEventListener('change', () => onChange(input.checked));
    wrap.appendChild(input);
    wrap.appendChild(h('span', 'knob'));
    return wrap;
  }

  function toolbar() { return h('div', 'toolbar'); }

  function miniButton(text, onClick) {
    const b = h('button', 'btn mini', text);
    b.type = 'button';
    b.addEventListener('click', onClick);
    return b;
  }

  // parts: text, or [text] for a bold piece (fixed texts only).
  function appendRich(parent, parts) {
    for (const p of parts) {
      if (Array.isArray(p)) parent.appendChild(h('b', '', p[0]));
      else parent.appendChild(document.createTextNode(p));
    }
  }

  function note(parts) {
    const n = h('div', 'note');
    appendRich(n, parts);
    return n;
  }

  function dotLines(rows) {
    const list = h('ul', 'dot-list');
    for (const parts of rows) {
      const li = h('li');
      appendRich(li, parts);
      list.appendChild(li);
    }
    return list;
  }

  const pad = (n) => String(n).padStart(2, '0');

  // Seconds since 1970 as local year-month-day hour:minute; "—" for none.
  function fmtTime(seconds) {
    if (!seconds) return '—';
    const d = new Date(Number(seconds) * 1000);
    if (isNaN(d.getTime())) return '—';
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
  }

  function fmtClock(d) {
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  }

  function fmtDuration(ms) {
    const total = Math.max(0, Math.round(ms / 1000));
    const hh = Math.floor(total / 3600);
    const mm = Math.floor((total % 3600) / 60);
    const ss = total % 60;
    return hh ? `${hh}:${pad(mm)}:${pad(ss)}` : `${mm}:${pad(ss)}`;
  }

  Z.dom = {
    h, pageHead, card, field, selectBox, segGroup, kvList, statBox, checkBox, setChecked, toggleSwitch,
    toolbar, miniButton, note, dotLines, fmtTime, fmtClock, fmtDuration,
  };
})(window.ZMPage = window.ZMPage || {});
