// The rack page: one WebSocket to the rack window that served it. The window owns every value; the
// page shows the last rack it was sent and asks for group moves, scene recalls and locks.
"use strict";
const rackPage = (() => {
  const state = { strips: [], groups: [], scenes: [], online: false };
  const $ = (id) => document.getElementById(id);
  let socket = null, retry = 0;

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function say(text, problem) {
    $("status").textContent = text;
    $("status").classList.toggle("problem", !!problem);
  }
  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  function strip(s) {
    const card = element("article", "strip " + (s.alarm || ""));
    card.id = "strip-" + s.serial;
    card.append(element("h2", "", s.model + "  " + s.name));
    const line = element("div", "line", s.serial + "  ");
    line.append(element("span", s.link === "online" ? "online" : "", s.link));
    card.append(line);
    card.append(element("div", "line", (s.slot > 0 ? "Slot " + s.slot : "No slot recalled") + (s.changed ? " \u00b7 changed since" : "")));
    const meters = element("div", "meters");
    ["In A", "In B", "Out A", "Out B"].forEach((label, m) => {
      meters.append(element("span", "", label));
      const bar = element("div", "bar"), fill = element("span", s.meters[m] >= 0 ? "hot" : "");
      fill.style.width = Math.max(0, Math.min(100, (s.meters[m] + 60) / 80 * 100)) + "%";
      bar.append(fill);
      meters.append(bar);
    });
    card.append(meters);
    const channels = element("div", "channels");
    ["A", "B"].forEach((c, i) => {
      if (s.gain[i]) channels.append(element("div", "", c + "  gain " + s.gain[i] + " dB  \u00b7  delay " + s.delay[i] + " ms"));
    });
    card.append(channels);
    const lamps = [s.clip[0] && "clip A", s.clip[1] && "clip B", s.limit[0] && "limit A", s.limit[1] && "limit B"].filter(Boolean);
    if (s.alarm) card.append(element("div", "alarm", s.alarm + (lamps.length ? ": " + lamps.join(", ") : "")));
    return card;
  }

  function group(g) {
    const box = element("article", "group");
    box.append(element("h2", "", g.name + "  \u00b7  gain " + g.gain + " dB  \u00b7  delay " + g.delay + " ms"));
    const steps = element("div", "steps");
    const gain = parseFloat(g.gain), delay = parseFloat(g.delay);
    [["-1 dB", "gain", gain - 1, "gain-down"], ["-0.1", "gain", gain - 0.1, "gain-less"], ["+0.1", "gain", gain + 0.1, "gain-more"],
     ["+1 dB", "gain", gain + 1, "gain-up"], ["-0.1 ms", "delay", delay - 0.1, "delay-less"], ["+0.1 ms", "delay", delay + 0.1, "delay-more"]]
      .forEach(([label, what, value, id]) => {
        const b = element("button", "", label);
        b.type = "button";
        b.id = "group-" + g.name + "-" + id;
        b.onclick = () => { const m = { t: "group", name: g.name }; m[what] = Math.round(value * 100) / 100; send(m); };
        steps.append(b);
      });
    box.append(steps);
    return box;
  }

  let shownControls = "";
  function show() {
    $("strips").replaceChildren(...state.strips.map(strip));
    // The buttons are made again only when the groups or scenes change: a finger on one while the
    // meters move must still land on it.
    const controls = JSON.stringify([state.groups, state.scenes]);
    if (controls === shownControls) return;
    shownControls = controls;
    $("groups").replaceChildren(...state.groups.map(group));
    $("scenes").replaceChildren(...state.scenes.map((name) => {
      const b = element("button", "", "Recall " + name);
      b.type = "button";
      b.id = "scene-" + name;
      b.onclick = () => { say("Recalling " + name + "\u2026"); send({ t: "scene", name }); };
      return b;
    }));
    $("scenes").hidden = state.scenes.length === 0;
  }

  function receive(message) {
    if (message.t === "rack") {
      state.strips = message.strips; state.groups = message.groups; state.scenes = message.scenes; state.online = true;
      if ($("status").textContent.startsWith("Connecting")) say(state.strips.length + " amplifiers");
      show();
    } else if (message.t === "result") {
      say(message.text, !message.ok);
    }
  }

  function connect() {
    socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws");
    socket.onopen = () => { retry = 0; };
    socket.onmessage = (e) => { try { receive(JSON.parse(e.data)); } catch (err) { console.error(err); } };
    socket.onclose = () => {
      state.online = false;
      say("No connection to the rack window; trying again\u2026", true);
      setTimeout(connect, Math.min(5000, 500 * ++retry));
    };
  }

  document.addEventListener("DOMContentLoaded", () => {
    $("lock").onclick = () => send({ t: "lock", lock: true, code: $("code").value });
    $("unlock").onclick = () => send({ t: "lock", lock: false, code: $("code").value });
    connect();
  });
  return { state };
})();
