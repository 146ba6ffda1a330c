// The browser remote's page: one WebSocket to the program that served it. The program owns every
// value and every curve; the page shows what it is sent and asks for changes.
"use strict";
(function () {
  const $ = (id) => document.getElementById(id);
  const state = {
    meta: null, curveGrid: { f0: 20, f1: 20000, n: 121 }, meterDb: [-60, 20],
    amp: { name: "", model: "", mode: "", online: false, locked: false, slots: [], ab: null },
    bands: [[], []], gain: [0, 0], curves: [[], []], channel: 0, selected: 0, abAvailable: false,
  };
  const lastType = [[], []];        // the type a band had before it was switched off
  let socket = null, retry = 0, dragging = null;
  const traffic = { bytes: 0, progress: [] };   // what the tests read: bytes received, when progress came

  // -- formatting ------------------------------------------------------------------------------
  const fmtFreq = (f) => f >= 1000 ? (f / 1000).toFixed(f >= 10000 ? 1 : 2) + "k" : f.toFixed(f < 100 ? 1 : 0);
  const fmtGain = (g) => (g > 0 ? "+" : g < 0 ? "" : "\u00b1") + g.toFixed(1);
  const fmtQ = (q) => q.toFixed(q < 10 ? 2 : 1);
  const clamp = (v, r) => Math.min(r[1], Math.max(r[0], v));
  const follows = () => state.amp.mode === "STEREO" || state.amp.mode === "BRIDGE";
  const canEdit = () => state.amp.online && !state.amp.locked;
  const bandAddress = (ch, b) => "/channel/" + (ch + 1) + "/peq/" + (b + 1);
  const gainAddress = (ch) => "/channel/" + (ch + 1) + "/xover/gain";

  // -- connection ------------------------------------------------------------------------------
  function connect() {
    socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws");
    socket.onopen = () => { retry = 0; };
    socket.onmessage = (e) => {
      traffic.bytes += e.data.length;
      try { receive(JSON.parse(e.data)); } catch (err) { console.error(err); }
    };
    socket.onclose = () => {
      state.amp.online = false; showState();
      notice("No connection to Tessaro; trying again\u2026");
      setTimeout(connect, Math.min(5000, 500 * ++retry));
    };
  }
  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }
  let noticeTimer = 0;
  function notice(text) {
    const n = $("notice");
    n.textContent = text; n.hidden = !text;
    clearTimeout(noticeTimer);
    if (text) noticeTimer = setTimeout(() => { n.hidden = true; }, 4000);
  }

  function receive(m) {
    switch (m.t) {
      case "hello":
        state.meta = m.meta; state.curveGrid = m.curve; state.meterDb = m.meterDb; state.abAvailable = m.ab;
        notice(""); buildBands(); break;
      case "state": state.amp = m; showState(); break;
      case "group": case "echo": takeGroup(m.a, m.v); break;
      case "curve": state.curves[m.ch] = m.db; drawGraph(); break;
      case "meters": showMeters(m); break;
      case "measuring": state.measuring = m; showMeasuring(); break;
      case "measureProgress": traffic.progress.push(performance.now()); showProgress(m.p, m.status); break;
      case "error": notice("Refused: " + m.reason); gainRefused(); break;
    }
  }

  function takeGroup(address, v) {
    let match = /^\/channel\/([12])\/peq\/([1-8])$/.exec(address);
    if (match) {
      const ch = +match[1] - 1, b = +match[2] - 1;
      if (dragging && dragging.ch === ch && dragging.band === b) { dragging.latest = v; return; }
      state.bands[ch][b] = { type: v[0], freq: v[1], gain: v[2], q: v[3] };
      if (v[0] !== "OFF") lastType[ch][b] = v[0];
      if (ch === state.channel) { showBand(b); drawGraph(); }
      return;
    }
    match = /^\/channel\/([12])\/xover\/gain$/.exec(address);
    if (match) {
      const ch = +match[1] - 1;
      gainTold[ch] = v[0];
      if (ch === state.channel && gainSlider.held()) { gainLatest = v[0]; return; }
      state.gain[ch] = v[0];
      if (ch === state.channel) showGain();
      return;
    }
    if (address === "/ampmode") { state.amp.mode = v[0]; showState(); }
  }

  // -- header, meters, presets -----------------------------------------------------------------
  function showState() {
    const a = state.amp;
    $("amp-name").textContent = a.name || "Tessaro";
    $("amp-model").textContent = a.model || "";
    $("mode").textContent = a.mode || "";
    $("link").textContent = a.online ? "Online" : "Offline";
    $("link").className = "badge " + (a.online ? "on" : "off");
    $("lock").hidden = !a.locked;
    const ab = $("ab");
    ab.hidden = !state.abAvailable;
    ab.textContent = "A/B: " + (a.ab || "A");
    ab.disabled = !canEdit();
    if (follows() && state.channel === 1) selectChannel(0);
    const tabB = document.querySelector('.tab[data-channel="1"]');
    tabB.hidden = follows();
    document.querySelector('.tab[data-channel="0"]').textContent = follows() ? "Channels A+B" : "Channel A";
    showSlots(); showGain(); showBands();
  }

  function showMeters(m) {
    const [lo, hi] = state.meterDb;
    const put = (key, db, lit) => {
      const el = document.querySelector('[data-meter="' + key + '"]');
      el.querySelector("i").style.width = (100 - 100 * (clamp(db, [lo, hi]) - lo) / (hi - lo)).toFixed(1) + "%";
      el.querySelector(".lamp").classList.toggle("lit", !!lit);
    };
    for (let c = 0; c < 2; c++) { put("in" + c, m.in[c], m.clip[c]); put("out" + c, m.out[c], m.limit[c]); }
  }

  function showSlots() {
    const list = $("slot-list");
    if (list.children.length !== 20) {
      list.textContent = "";
      for (let s = 1; s <= 20; s++) {
        const li = document.createElement("li");
        li.innerHTML = '<span class="slot-no"></span><span class="slot-name"></span><button type="button">Recall</button>';
        li.querySelector(".slot-no").textContent = s;
        li.querySelector("button").dataset.slot = s;
        li.querySelector("button").addEventListener("click", () => send({ t: "recall", slot: s }));
        list.appendChild(li);
      }
    }
    for (let s = 1; s <= 20; s++) {
      const li = list.children[s - 1], name = (state.amp.slots || [])[s - 1] || "";
      li.querySelector(".slot-name").textContent = name || "\u2013";
      li.querySelector("button").disabled = !canEdit();
    }
  }

  // -- sliders -----------------------------------------------------------------------------------
  // A stray tap must never change a live level: only a drag that starts on the thumb moves it, by
  // how far the finger travels (not to where it is), and a tap beside the thumb does nothing.
  // While dragging, one step may move the value at most maxJump from what was last sent.
  const maxJump = 3;   // dB
  function guardedSlider(el, { range, step, get, set, begin, sent, done }) {
    const thumb = el.querySelector(".thumb"), inset = 14, slop = 4;   // inset as in app.css
    let drag = null;
    const span = () => Math.max(1, el.clientWidth - 2 * inset);
    thumb.addEventListener("pointerdown", (e) => {
      if (el.getAttribute("aria-disabled") === "true" || drag) return;
      begin();
      drag = { id: e.pointerId, x: e.clientX, from: get(), moved: false };
      el.setPointerCapture(e.pointerId);
      e.preventDefault();
    });
    el.addEventListener("pointermove", (e) => {
      if (!drag || e.pointerId !== drag.id) return;
      const dx = e.clientX - drag.x;
      if (!drag.moved && Math.abs(dx) < slop) return;   // a tap on the thumb is not a move
      drag.moved = true;
      const r = range(), wanted = drag.from + dx * (r[1] - r[0]) / span(), last = sent();
      set(clamp(wanted, [last - maxJump, last + maxJump]));
    });
    const stop = (e) => { if (drag && e.pointerId === drag.id) { drag = null; done(); } };
    el.addEventListener("pointerup", stop);
    el.addEventListener("pointercancel", stop);
    el.addEventListener("keydown", (e) => {
      const by = { ArrowRight: step, ArrowUp: step, ArrowLeft: -step, ArrowDown: -step }[e.key];
      if (!by || el.getAttribute("aria-disabled") === "true") return;
      e.preventDefault();
      set(get() + by); done();
    });
    return {
      held: () => !!drag,
      show(v, enabled) {
        const r = range();
        // In proportion, so the thumb stays right when the layout changes width.
        const part = (clamp(v, r) - r[0]) / (r[1] - r[0]);
        thumb.style.left = "calc(" + inset + "px + (100% - " + 2 * inset + "px) * " + part.toFixed(4) + ")";
        el.setAttribute("aria-valuemin", r[0]); el.setAttribute("aria-valuemax", r[1]);
        el.setAttribute("aria-valuenow", v.toFixed(1)); el.setAttribute("aria-disabled", String(!enabled));
        el.tabIndex = enabled ? 0 : -1;
      },
    };
  }

  // -- output gain ------------------------------------------------------------------------------
  const gainRange = () => state.meta ? state.meta.outGain : [-12, 12];
  let gainSent = 0, gainLatest = null;   // the value last sent; the amplifier's, told during a drag
  let gainConfirmed = false;             // the next send is a jump the user has confirmed
  const gainTold = [0, 0];               // what the program last told for each channel
  const gainThrottle = throttle(() => {
    gainSent = state.gain[state.channel];
    // The program refuses a jump of more than maxJump from what the amplifier holds unless it was asked.
    const message = { t: "set", a: gainAddress(state.channel), v: [gainSent] };
    if (gainConfirmed) message.confirm = true;
    gainConfirmed = false;
    send(message);
  });
  // A refused change leaves the amplifier as it was: show what it holds, not what was asked for.
  function gainRefused() {
    if (gainSlider.held() || gainThrottle.pending()) return;
    state.gain = gainTold.slice();
    showGain();
  }
  const gainSlider = guardedSlider($("gain"), {
    range: gainRange, step: 0.5, get: () => state.gain[state.channel], sent: () => gainSent,
    begin: () => { if (!gainThrottle.pending()) gainSent = state.gain[state.channel]; gainLatest = null; },
    set: (g) => setGain(g),
    done: () => {
      // An answer that came during the drag counts only if the drag's last value had gone out already.
      if (!gainThrottle.pending() && gainLatest !== null) state.gain[state.channel] = gainLatest;
      gainThrottle.flush(); gainLatest = null; showGain();
    },
  });
  function showGain() {
    const g = state.gain[state.channel];
    if (!gainSlider.held()) gainSlider.show(g, canEdit());
    $("gain-value").textContent = fmtGain(g) + " dB";
    for (const id of ["gain-up", "gain-down", "gain-value"]) $(id).disabled = !canEdit();
  }
  function setGain(g) {
    state.gain[state.channel] = clamp(Math.round(g * 10) / 10, gainRange());
    $("gain-value").textContent = fmtGain(state.gain[state.channel]) + " dB";
    gainSlider.show(state.gain[state.channel], canEdit());
    gainThrottle();
  }
  $("gain-up").addEventListener("click", () => { setGain(state.gain[state.channel] + 0.5); showGain(); });
  $("gain-down").addEventListener("click", () => { setGain(state.gain[state.channel] - 0.5); showGain(); });
  $("gain-value").addEventListener("click", () => openEditor("Output gain (dB)", state.gain[state.channel].toFixed(1), 0.5, false,
    (v) => {
      const from = state.gain[state.channel], to = clamp(Math.round(v * 10) / 10, gainRange());
      if (Math.abs(to - from) > maxJump) {
        if (!window.confirm("Change the output gain from " + fmtGain(from) + " dB to " + fmtGain(to) + " dB at once?")) return;
        gainConfirmed = true;
      }
      setGain(to); gainThrottle.flush();
    }));

  // -- channel tabs ------------------------------------------------------------------------------
  function selectChannel(ch) {
    state.channel = ch;
    document.querySelectorAll(".tab").forEach((t) => t.classList.toggle("on", +t.dataset.channel === ch));
    showGain(); showBands(); drawGraph();
  }
  document.querySelectorAll(".tab").forEach((t) => t.addEventListener("click", () => selectChannel(+t.dataset.channel)));
  $("ab").addEventListener("click", () => send({ t: "ab" }));

  // -- band list ---------------------------------------------------------------------------------
  function buildBands() {
    const box = $("bands");
    box.textContent = "";
    const head = document.createElement("div");
    head.className = "band head";
    head.innerHTML = "<span>#</span><span>On</span><span>Type</span><span>Freq Hz</span><span>Gain dB</span><span>Q</span>";
    box.appendChild(head);
    for (let b = 0; b < 8; b++) {
      const row = document.createElement("div");
      row.className = "band"; row.dataset.band = b;
      row.innerHTML = '<span class="no"></span><button type="button" class="onoff"></button><select class="type"></select>' +
        '<button type="button" class="value freq"></button><button type="button" class="value gain"></button>' +
        '<button type="button" class="value q"></button>';
      row.querySelector(".no").textContent = b + 1;
      const typeBox = row.querySelector(".type");
      for (const t of state.meta.peqTypes) if (t !== "OFF") typeBox.add(new Option(t, t));
      typeBox.addEventListener("change", () => editBand(b, { type: typeBox.value }));
      row.querySelector(".onoff").addEventListener("click", () => {
        const band = state.bands[state.channel][b];
        editBand(b, { type: band.type === "OFF" ? (lastType[state.channel][b] || "PEQ") : "OFF" });
      });
      row.querySelector(".freq").addEventListener("click", () => { select(b); const band = state.bands[state.channel][b];
        openEditor("Band " + (b + 1) + " frequency (Hz)", band.freq.toPrecision(4), 1.0595, true, (v) => editBand(b, { freq: v })); });
      row.querySelector(".gain").addEventListener("click", () => { select(b); const band = state.bands[state.channel][b];
        openEditor("Band " + (b + 1) + " gain (dB)", band.gain.toFixed(1), 0.5, false, (v) => editBand(b, { gain: v })); });
      row.querySelector(".q").addEventListener("click", () => { select(b); const band = state.bands[state.channel][b];
        openEditor("Band " + (b + 1) + " Q", band.q.toPrecision(3), 1.1, true, (v) => editBand(b, { q: v })); });
      box.appendChild(row);
    }
    showBands();
  }
  function select(b) { state.selected = b; showBands(); drawGraph(); }
  function showBand(b) {
    const row = document.querySelector('.band[data-band="' + b + '"]'), band = state.bands[state.channel][b];
    if (!row || !band) return;
    const on = band.type !== "OFF";
    row.classList.toggle("off", !on);
    row.classList.toggle("selected", b === state.selected);
    const onoff = row.querySelector(".onoff");
    onoff.textContent = on ? "On" : "Off"; onoff.classList.toggle("on", on);
    row.querySelector(".type").value = on ? band.type : (lastType[state.channel][b] || "PEQ");
    row.querySelector(".freq").textContent = fmtFreq(band.freq);
    row.querySelector(".gain").textContent = fmtGain(band.gain);
    row.querySelector(".q").textContent = fmtQ(band.q);
    for (const el of row.querySelectorAll("button, select")) el.disabled = !canEdit();
  }
  function showBands() { for (let b = 0; b < 8; b++) showBand(b); }

  function editBand(b, change) {
    const ch = state.channel, band = Object.assign({}, state.bands[ch][b], change);
    if (state.meta) {
      band.freq = clamp(band.freq, state.meta.freq); band.gain = clamp(band.gain, state.meta.gain); band.q = clamp(band.q, state.meta.q);
    }
    state.bands[ch][b] = band;
    if (band.type !== "OFF") lastType[ch][b] = band.type;
    showBand(b); drawGraph();
    send({ t: "set", a: bandAddress(ch, b), v: [band.type, band.freq, band.gain, band.q] });
  }

  // -- value editor ------------------------------------------------------------------------------
  let editorDone = null, editorStep = 1, editorTimesStep = false;
  function openEditor(label, value, step, timesStep, done) {
    if (!canEdit()) return;
    $("editor-label").textContent = label;
    $("editor-input").value = value;
    editorDone = done; editorStep = step; editorTimesStep = timesStep;
    $("editor").hidden = false;
    $("editor-input").focus(); $("editor-input").select();
  }
  function closeEditor() { $("editor").hidden = true; editorDone = null; }
  function stepEditor(up) {
    const v = parseFloat($("editor-input").value.replace(",", "."));
    if (!isFinite(v)) return;
    const next = editorTimesStep ? (up ? v * editorStep : v / editorStep) : v + (up ? editorStep : -editorStep);
    $("editor-input").value = editorTimesStep ? next.toPrecision(4) : next.toFixed(1);
  }
  $("editor-up").addEventListener("click", () => stepEditor(true));
  $("editor-down").addEventListener("click", () => stepEditor(false));
  $("editor-cancel").addEventListener("click", closeEditor);
  $("editor").addEventListener("click", (e) => { if (e.target === $("editor")) closeEditor(); });
  $("editor-form").addEventListener("submit", (e) => {
    e.preventDefault();
    const v = parseFloat($("editor-input").value.replace(",", "."));
    const done = editorDone;
    closeEditor();
    if (done && isFinite(v)) done(v);   // text with no number changes nothing
  });

  // -- graph ---------------------------------------------------------------------------------------
  const graph = $("graph"), dbRange = [-18, 18];
  const xOf = (f, w) => w * Math.log(f / 20) / Math.log(1000);
  const fOf = (x, w) => 20 * Math.pow(1000, x / w);
  const yOf = (db, h) => h * (dbRange[1] - db) / (dbRange[1] - dbRange[0]);
  const dbOf = (y, h) => dbRange[1] - y * (dbRange[1] - dbRange[0]) / h;
  function handleXY(b) {
    const band = state.bands[state.channel][b];
    if (!band) return null;
    const shelf = band.type === "OFF" ? 0 : band.gain;
    return { x: xOf(band.freq, graph.clientWidth), y: yOf(shelf, graph.clientHeight) };
  }
  function drawGraph() {
    const dpr = window.devicePixelRatio || 1, w = graph.clientWidth, h = graph.clientHeight;
    if (graph.width !== Math.round(w * dpr) || graph.height !== Math.round(h * dpr)) {
      graph.width = Math.round(w * dpr); graph.height = Math.round(h * dpr);
    }
    const g = graph.getContext("2d");
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, w, h);
    g.lineWidth = 1; g.font = "11px system-ui, sans-serif"; g.fillStyle = "#7d848d";
    for (const f of [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]) {
      const x = Math.round(xOf(f, w)) + 0.5;
      g.strokeStyle = [100, 1000, 10000].includes(f) ? "#3a3f47" : "#262a30";
      g.beginPath(); g.moveTo(x, 0); g.lineTo(x, h); g.stroke();
      if (f > 20 && f < 20000 && [100, 1000, 10000].includes(f)) g.fillText(fmtFreq(f), x + 2, h - 4);
    }
    for (const db of [-12, -6, 0, 6, 12]) {
      const y = Math.round(yOf(db, h)) + 0.5;
      g.strokeStyle = db === 0 ? "#555b64" : "#262a30";
      g.beginPath(); g.moveTo(0, y); g.lineTo(w, y); g.stroke();
      g.fillText((db > 0 ? "+" : "") + db, 2, y - 2);
    }
    const colour = state.channel === 0 ? "#f0a020" : "#4a90e0";
    const curve = state.curves[state.channel], grid = state.curveGrid;
    if (curve && curve.length > 1) {
      g.beginPath();
      curve.forEach((db, i) => {
        const f = grid.f0 * Math.pow(grid.f1 / grid.f0, i / (curve.length - 1));
        const x = xOf(f, w), y = yOf(clamp(db, [dbRange[0] - 1, dbRange[1] + 1]), h);
        i ? g.lineTo(x, y) : g.moveTo(x, y);
      });
      g.strokeStyle = colour; g.lineWidth = 2.5; g.stroke();
      g.lineTo(w, yOf(0, h)); g.lineTo(0, yOf(0, h)); g.closePath();
      g.globalAlpha = 0.15; g.fillStyle = colour; g.fill(); g.globalAlpha = 1;
    }
    for (let b = 0; b < 8; b++) {
      const p = handleXY(b);
      if (!p) continue;
      const on = state.bands[state.channel][b].type !== "OFF";
      g.beginPath(); g.arc(p.x, p.y, 11, 0, 2 * Math.PI);
      g.fillStyle = on ? colour : "#555b64"; g.globalAlpha = on ? 0.9 : 0.6; g.fill(); g.globalAlpha = 1;
      g.lineWidth = b === state.selected ? 3 : 1; g.strokeStyle = b === state.selected ? "#ffffff" : "#111"; g.stroke();
      g.fillStyle = "#111"; g.font = "bold 12px system-ui, sans-serif"; g.textAlign = "center"; g.textBaseline = "middle";
      g.fillText(String(b + 1), p.x, p.y + 0.5);
      g.textAlign = "start"; g.textBaseline = "alphabetic"; g.font = "11px system-ui, sans-serif";
    }
  }

  function throttle(fn, ms = 40) {
    let timer = 0, due = false;
    const run = () => { timer = 0; if (due) { due = false; fn(); timer = setTimeout(run, ms); } };
    const t = () => { due = true; if (!timer) run(); };
    t.flush = () => { if (due) { clearTimeout(timer); timer = 0; run(); } };
    t.pending = () => due;
    return t;
  }
  const dragSend = throttle(() => {
    if (!dragging) return;
    const band = state.bands[dragging.ch][dragging.band];
    send({ t: "set", a: bandAddress(dragging.ch, dragging.band), v: [band.type, band.freq, band.gain, band.q] });
  });

  graph.addEventListener("pointerdown", (e) => {
    if (!canEdit()) return;
    const r = graph.getBoundingClientRect(), x = e.clientX - r.left, y = e.clientY - r.top;
    let best = -1, bestDistance = 28;   // a fingertip's reach
    for (let b = 0; b < 8; b++) {
      const p = handleXY(b);
      if (!p) continue;
      const d = Math.hypot(p.x - x, p.y - y);
      if (d < bestDistance) { best = b; bestDistance = d; }
    }
    if (best < 0) return;   // not on a handle: the page scrolls (touch-action: pan-y)
    graph.setPointerCapture(e.pointerId);
    // The handle keeps its offset from the finger and moves only once the finger does, so a touch
    // beside its centre is not an edit.
    const p = handleXY(best);
    dragging = { ch: state.channel, band: best, latest: null, id: e.pointerId, x0: e.clientX, y0: e.clientY,
                 dx: p.x - x, dy: p.y - y, moved: false };
    select(best);
    e.preventDefault();
  });
  // A touch on a handle is the handle's: cancelling its touchstart keeps the page from scrolling.
  graph.addEventListener("touchstart", (e) => { if (dragging) e.preventDefault(); }, { passive: false });
  graph.addEventListener("pointermove", (e) => {
    if (!dragging || e.pointerId !== dragging.id) return;
    if (!dragging.moved && Math.hypot(e.clientX - dragging.x0, e.clientY - dragging.y0) < 4) return;
    dragging.moved = true;
    const r = graph.getBoundingClientRect(), w = graph.clientWidth, h = graph.clientHeight;
    const x = e.clientX - r.left + dragging.dx, y = e.clientY - r.top + dragging.dy;
    const band = Object.assign({}, state.bands[dragging.ch][dragging.band]);
    band.freq = clamp(fOf(clamp(x, [0, w]), w), state.meta.freq);
    if (band.type !== "OFF") band.gain = clamp(Math.round(dbOf(y, h) * 2) / 2, state.meta.gain);
    state.bands[dragging.ch][dragging.band] = band;
    showBand(dragging.band); drawGraph(); dragSend();
  });
  const endDrag = (e) => {
    if (!dragging || e.pointerId !== dragging.id) return;
    dragSend.flush();
    const d = dragging;
    dragging = null;
    if (d.latest) takeGroup(bandAddress(d.ch, d.band), d.latest);
  };
  graph.addEventListener("pointerup", endDrag);
  graph.addEventListener("pointercancel", endDrag);
  window.addEventListener("resize", drawGraph);

  // -- the measuring loop: the program plays, keeps, averages, fits and applies; the page asks --------
  const mGraph = $("m-graph");
  let wantedPositions = 1, serverPositions = null;
  function measureAsk(what, extra) { send(Object.assign({ t: "measure", do: what }, extra || {})); }
  function showProgress(p, status) {
    const bar = $("m-progress");
    bar.classList.toggle("analysing", p < 0);
    bar.firstElementChild.style.width = p >= 0 ? Math.round(p * 100) + "%" : "";
    if (status) $("m-status").textContent = status;
  }
  function showMeasuring() {
    const m = state.measuring;
    if (!m) return;
    $("m-why").hidden = m.allowed; $("m-why").textContent = m.allowed ? "" : m.why;
    $("m-panel").hidden = !m.allowed;
    if (!m.allowed) return;
    const busy = !!m.busy, kept = m.kept || 0;
    $("m-channel").textContent = "channel " + (m.ch === 1 ? "B" : "A");
    // The program's count when it changes (another page, the window); the page's own choice otherwise.
    if (m.positions !== serverPositions) {
      serverPositions = m.positions;
      if (!busy && kept === 0 && m.positions) wantedPositions = m.positions;
    }
    $("m-positions").textContent = String(kept > 0 || busy ? m.positions : wantedPositions);
    $("m-level").textContent = typeof m.level === "number" ? "Level " + m.level.toFixed(1) + " dBFS" : "";
    $("m-status").textContent = m.status || "";
    if (!busy) showProgress(0, "");
    $("m-fewer").disabled = $("m-more").disabled = busy || kept > 0;
    $("m-measure").disabled = busy || !!m.review;
    $("m-measure").textContent = kept > 0 && !m.review ? "Measure position " + (kept + 1) + " of " + m.positions : "Measure";
    $("m-stop").disabled = !busy;
    $("m-attach").disabled = busy || !m.review;
    $("m-fit").disabled = busy || !m.measured;
    $("m-apply").disabled = busy || !m.fit;
    $("m-again").disabled = busy || !m.measured || !!m.review;
    // Rebuilt only when it changes: a button replaced under a finger loses its tap.
    const list = $("m-list"), shape = kept + (busy ? "b" : "");
    if (list.dataset.shape !== shape) {
      list.dataset.shape = shape;
      list.textContent = "";
      for (let i = 0; i < kept; i++) {
        const li = document.createElement("li"), label = document.createElement("span"), remove = document.createElement("button");
        label.textContent = "Position " + (i + 1);
        remove.type = "button"; remove.textContent = "Remove"; remove.disabled = busy;
        remove.addEventListener("click", () => measureAsk("remove", { position: i }));
        li.append(label, remove); list.append(li);
      }
    }
    const lines = $("m-fit-lines");
    lines.hidden = !m.fit; lines.textContent = m.fit ? m.fit.join("\n") : "";
    $("m-again-text").textContent = m.againText || "";
    drawMeasurement();
  }
  function drawMeasurement() {
    const m = state.measuring;
    if (!m || !m.allowed) return;
    const dpr = window.devicePixelRatio || 1, w = mGraph.clientWidth, h = mGraph.clientHeight;
    if (!w || !h) return;
    if (mGraph.width !== Math.round(w * dpr) || mGraph.height !== Math.round(h * dpr)) {
      mGraph.width = Math.round(w * dpr); mGraph.height = Math.round(h * dpr);
    }
    const g = mGraph.getContext("2d");
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, w, h);
    const range = [-18, 12], yAt = (db) => h * (range[1] - clamp(db, [range[0] - 1, range[1] + 1])) / (range[1] - range[0]);
    g.lineWidth = 1; g.font = "11px system-ui, sans-serif"; g.fillStyle = "#7d848d";
    for (const f of [100, 1000, 10000]) {
      const x = Math.round(xOf(f, w)) + 0.5;
      g.strokeStyle = "#2a2e35"; g.beginPath(); g.moveTo(x, 0); g.lineTo(x, h); g.stroke();
      g.fillText(fmtFreq(f), x + 2, h - 4);
    }
    for (const db of [-12, -6, 0, 6]) {
      const y = Math.round(yAt(db)) + 0.5;
      g.strokeStyle = db === 0 ? "#555b64" : "#22262c"; g.beginPath(); g.moveTo(0, y); g.lineTo(w, y); g.stroke();
      g.fillText((db > 0 ? "+" : "") + db, 2, y - 2);
    }
    const grid = state.curveGrid, c = m.curves || {};
    const line = (db, colour, width, dash) => {
      if (!db || db.length < 2) return;
      g.beginPath(); let drawing = false;
      db.forEach((v, i) => {
        if (v === null) { drawing = false; return; }
        const x = xOf(grid.f0 * Math.pow(grid.f1 / grid.f0, i / (db.length - 1)), w), y = yAt(v);
        drawing ? g.lineTo(x, y) : g.moveTo(x, y); drawing = true;
      });
      g.setLineDash(dash || []); g.strokeStyle = colour; g.lineWidth = width; g.stroke(); g.setLineDash([]);
    };
    const colour = m.ch === 1 ? "#4a90e0" : "#f0a020";
    const legend = [];
    (c.positions || []).forEach((p) => line(p, "#8a9099", 1));
    if (c.average) { line(c.average, "#ffffff", 2); legend.push("positions thin, their average white"); }
    if (c.target) line(c.target, "#c8c8c8", 1, [5, 4]);
    if (c.measurement) { line(c.measurement, colour, 1); legend.push("measured thin, predicted thick, target dashed"); }
    if (c.prediction) line(c.prediction, colour, 2.5);
    if (c.proposal) { line(c.proposal, "#e070f0", 2, [3, 3]); legend.push("with the fit (violet)"); }
    if (c.again) { line(c.again, m.againCurrent ? "#f0e040" : "#8a8a8a", 1.5); legend.push(m.againCurrent ? "measured again (yellow)" : "measured with earlier settings (grey)"); }
    $("m-legend").textContent = legend.join("; ");
  }
  $("m-fewer").addEventListener("click", () => { wantedPositions = Math.max(1, wantedPositions - 1); $("m-positions").textContent = wantedPositions; });
  $("m-more").addEventListener("click", () => { wantedPositions = Math.min(16, wantedPositions + 1); $("m-positions").textContent = wantedPositions; });
  $("m-measure").addEventListener("click", () => measureAsk("measure", { ch: state.channel, positions: wantedPositions }));
  $("m-stop").addEventListener("click", () => measureAsk("stop"));
  $("m-attach").addEventListener("click", () => measureAsk("attach"));
  $("m-fit").addEventListener("click", () => measureAsk("fit", { ch: state.channel }));
  $("m-again").addEventListener("click", () => measureAsk("again", { ch: state.channel }));
  $("m-apply").addEventListener("click", () => {
    const m = state.measuring;
    if (m && m.fit && window.confirm("Apply the fitted bands to channel " + (m.ch === 1 ? "B" : "A") + " on the amplifier?"))
      measureAsk("apply", { confirm: true });
  });
  window.addEventListener("resize", drawMeasurement);

  // For the browser tests: where a handle is drawn, in page coordinates.
  window.tessaroPage = {
    handle(b) { const p = handleXY(b), r = graph.getBoundingClientRect(); return p && { x: r.left + p.x, y: r.top + p.y }; },
    state, traffic,
  };

  showState();
  connect();
})();
