// The control of one option as the served schema describes it (range,
// switch, select, color, number, text), and the schema's hideWhen rules.
(function (Z) {
  'use strict';
  const { h, selectBox, toggleSwitch } = Z.dom;

  function ruleHolds(rule, values) {
    if (!rule) return false;
    if (Array.isArray(rule)) return rule.some((r) => ruleHolds(r, values));
    const v = values[rule.key];
    if ('is' in rule) return v === rule.is;
    if ('not' in rule) return v !== rule.not;
    return false;
  }

  const ruleKeys = (rule) => (!rule ? [] : Array.isArray(rule) ? rule.map((r) => r.key) : [rule.key]);

  // A list's values travel as text; numbers are stored as numbers.
  const asStored = (text) => (/^-?\d+(\.\d+)?$/.test(text) ? Number(text) : text);
  const fmtNum = (v, digits) => Number(v).toFixed(digits || 0);

  // `values` holds the current values; `onSet(value, kind)` stores one: kind
  // 'live' while a slider moves or text is typed, 'commit' for switches and
  // lists, whose change may show or hide other controls.
  // opts.plainValue: a slider's caption shows the bare number; opts.labelled:
  // the caller shows the label beside the control.
  function paramControl(p, values, onSet, opts) {
    const wrap = h('div', 'param' + (p.type === 'switch' ? ' param-switch' : ''));
    const cur = values[p.key] !== undefined ? values[p.key] : p.def;
    if (p.type === 'range') {
      let shown = cur;
      const cap = h('div', 'param-cap');
      const valText = () => (opts && opts.plainValue ? String(shown) : fmtNum(shown, p.digits) + (p.unit || ''));
      cap.appendChild(h('span', 'param-label', p.label));
      const val = h('span', 'param-val');
      cap.appendChild(val);
      const input = h('input', 'slider');
      input.type = 'range';
      input.min = p.min; input.max = p.max; input.step = p.step;
      input.value = cur;
      input.setAttribute('aria-label', p.label);
      // A screen reader announces the value as the caption shows it, unit included.
      const announce = () => input.setAttribute('aria-valuetext', fmtNum(shown, p.digits) + (p.unit || ''));
      val.textContent = valText();
      announce();
      input.addEventListener('input', () => {
        shown = parseFloat(input.value);
        val.textContent = valText();
        announce();
        onSet(shown, 'live');
      });
      wrap.appendChild(cap);
      wrap.appendChild(input);
    } else if (p.type === 'switch') {
      wrap.appendChild(h('span', 'param-label', p.label));
      wrap.appendChild(toggleSwitch(!!cur, (on) => onSet(on, 'commit'), p.label));
    } else if (p.type === 'select') {
      if (!(opts && opts.labelled)) wrap.appendChild(h('div', 'param-cap', p.label));
      const select = selectBox(p.options, cur, (v) => onSet(asStored(v), 'commit'));
      select.setAttribute('aria-label', p.label);
      wrap.appendChild(select);
    } else if (p.type === 'color') {
      if (!(opts && opts.labelled)) wrap.appendChild(h('div', 'param-cap', p.label));
      const input = h('input', 'input color');
      input.type = 'color';
      input.setAttribute('aria-label', p.label);
      input.value = /^#[0-9a-fA-F]{6}$/.test(String(cur)) ? cur : '#000000';
      // The picker alone shows only a swatch; the value is written beside it.
      const hex = h('span', 'color-hex', input.value.toUpperCase());
      input.addEventListener('input', () => {
        hex.textContent = input.value.toUpperCase();
        onSet(input.value, 'live');
      });
      const line = h('div', 'color-line');
      line.appendChild(input);
      line.appendChild(hex);
      wrap.appendChild(line);
    } else if (p.type === 'number') {
      const input = h('input', 'input');
      input.type = 'number';
      input.setAttribute('aria-label', p.label);
      if (p.min !== undefined) input.min = p.min;
      if (p.max !== undefined) input.max = p.max;
      input.value = cur;
      input.addEventListener('input', () => {
        const n = parseInt(input.value, 10);
        onSet(isNaN(n) ? p.def : n, 'live');
      });
      wrap.appendChild(input);
    } else {
      const input = h('input', 'input');
      input.type = 'text';
      input.setAttribute('aria-label', p.label);
      input.value = cur === undefined || cur === null ? '' : String(cur);
      input.addEventListener('input', () => onSet(input.value, 'live'));
      wrap.appendChild(input);
    }
    return wrap;
  }

  Z.controls = { ruleHolds, ruleKeys, paramControl };
})(window.ZMPage = window.ZMPage || {});
