// The one way to the program: the bridge object that the shell injects
// (window.ZMBridge). The page does not know which shell that is.
(function (Z) {
  'use strict';
  const missingBridge = () => Promise.reject('未连接到程序');

  const bridge = window.ZMBridge || {
    invoke: missingBridge, listen: missingBridge, pickFolder: missingBridge, openPath: missingBridge,
  };

  // A rejection's text: the core's message as the bridge delivers it.
  const errText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));

  Z.bridge = { bridge, errText };
})(window.ZMPage = window.ZMPage || {});
