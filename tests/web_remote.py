#!/usr/bin/python3
"""End to end: headless Chromium (Selenium) on the browser remote of `tessaro-preset serve` with the
simulated amplifier: a PEQ handle dragged and a value typed reach the amplifier's state file, an
OSC edit shows on the page, a preset recall, and the 360 px layout has no horizontal scroll and no
overlapping controls. Under a finger (touch emulation, 390 px): a tap beside the output gain's thumb
changes nothing, a typed jump of more than 3 dB asks first, a swipe on the graph away from the
handles scrolls the page, and a handle still drags. With --shots DIR it keeps screenshots of the phone and tablet layouts."""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions import interaction
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.pointer_input import PointerInput
    from selenium.webdriver.common.by import By
except ImportError:
    print("python3-selenium is not installed: skipping")
    sys.exit(77)

chromium = shutil.which("chromium")
driver_path = shutil.which("chromedriver")
if not chromium or not driver_path:
    print("chromium or chromium-driver is not installed: skipping")
    sys.exit(77)

tool = sys.argv[1]
shots = sys.argv[sys.argv.index("--shots") + 1] if "--shots" in sys.argv else None
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_checks import check, failures, wait  # noqa: E402


home = tempfile.mkdtemp()
state_file = os.path.join(home, "amplifier.state")
env = dict(os.environ, HOME=home, TESSARO_DEVICE="simulator", TESSARO_SIM_STATE=state_file)
serve = subprocess.Popen([tool, "serve", "--osc-port", "0", "--http-port", "0"], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
osc_port = url = None
for _ in range(2):
    line = serve.stdout.readline()
    m = re.search(r"udp 127\.0\.0\.1:(\d+)", line)
    osc_port = int(m.group(1)) if m else osc_port
    m = re.search(r"(http://127\.0\.0\.1:\d+/)", line)
    url = m.group(1) if m else url
if not osc_port or not url:
    print("serve did not start")
    serve.kill()
    sys.exit(1)


def amp(address):
    """The amplifier's own values of a group, from its state file (live settings only)."""
    try:
        with open(state_file) as f:
            for line in f:
                if line.startswith("END_OSC_DATA"):
                    break
                parts = line.split()
                if parts and parts[0] == address:
                    return parts[2:]   # after the address and the type tags
    except OSError:
        pass
    return None


def num(text):
    """A number as preset text writes it ("2.5k" for 2500)."""
    return float(text[:-1]) * 1000 if text.endswith("k") else float(text)


def osc_message(address, tags, *args):
    def pad(b):
        return b + b"\0" * (4 - len(b) % 4)
    data = pad(address.encode()) + pad(("," + tags).encode())
    for tag, value in zip(tags, args):
        data += pad(value.encode()) if tag == "s" else struct.pack(">f" if tag == "f" else ">i", value)
    return data


options = webdriver.ChromeOptions()
options.binary_location = chromium
profile = tempfile.mkdtemp()
for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-dev-shm-usage",
                 "--disable-extensions", "--hide-scrollbars", "--user-data-dir=" + profile, "--window-size=1024,900"):
    options.add_argument(argument)
browser = None
try:
    browser = webdriver.Chrome(service=Service(driver_path), options=options)
    browser.set_page_load_timeout(20)

    def phone():
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": 360, "height": 780, "deviceScaleFactor": 2, "mobile": True})
        browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})

    phone()
    browser.get(url)
    js = browser.execute_script
    check(wait(lambda: js("return tessaroPage.state.amp.online && tessaroPage.state.bands[0].length === 8"), 10),
          "the page shows the simulated amplifier online")
    check(wait(lambda: browser.find_element(By.ID, "amp-model").text == "KDS-500"), "model shown")
    check(js("return document.getElementById('link').textContent") == "Online", "connection state shown")
    check(wait(lambda: len([s for s in browser.find_elements(By.CSS_SELECTOR, ".slot-name") if s.text not in ("", "\u2013")]) == 20),
          "the 20 slots' names")

    # The phone layout: nothing wider than the screen, no control over another.
    width = js("return [document.documentElement.scrollWidth, window.innerWidth]")
    check(width[1] == 360 and width[0] <= width[1], "no horizontal scroll at 360 px: %r" % width)
    overlaps = js("""
        const els = [...document.querySelectorAll('button, select, input, canvas, .meter, [role=slider]')]
            .filter(e => e.offsetParent !== null && !e.closest('#editor'));
        const boxes = els.map(e => [e, e.getBoundingClientRect()]);
        const found = [];
        for (let i = 0; i < boxes.length; i++) for (let j = i + 1; j < boxes.length; j++) {
            const [a, r] = boxes[i], [b, s] = boxes[j];
            if (a.contains(b) || b.contains(a)) continue;
            const w = Math.min(r.right, s.right) - Math.max(r.left, s.left), h = Math.min(r.bottom, s.bottom) - Math.max(r.top, s.top);
            if (w > 0.5 && h > 0.5) found.push((a.id || a.className) + ' / ' + (b.id || b.className));
        }
        const wide = els.filter(e => e.getBoundingClientRect().right > window.innerWidth + 0.5).map(e => e.id || e.className);
        return found.concat(wide.map(w => 'beyond the right edge: ' + w));""")
    check(not overlaps, "no overlapping controls at 360 px: %r" % overlaps[:5])

    # Drag band 3's handle right and up: a higher frequency and a boost reach the amplifier.
    before = js("return tessaroPage.state.bands[0][2]")   # what the amplifier answered at connect
    js("window.scrollTo(0, 0)")
    start = js("return tessaroPage.handle(2)")
    actions = ActionBuilder(browser)
    actions.pointer_action.move_to_location(int(start["x"]), int(start["y"])).pointer_down()
    for step in range(1, 11):
        actions.pointer_action.move_to_location(int(start["x"] + 6 * step), int(start["y"] - 5 * step))
    actions.pointer_action.pointer_up()
    actions.perform()
    after = wait(lambda: (lambda v: v if v and num(v[2]) > 3.0 else None)(amp("/channel/1/peq/3")))
    check(after is not None and num(after[1]) > before["freq"] * 1.5,
          "a dragged handle reached the amplifier: %r -> %r" % (before, after))

    # Tap band 4's gain and type a value.
    browser.find_element(By.CSS_SELECTOR, '.band[data-band="3"] .gain').click()
    box = browser.find_element(By.ID, "editor-input")
    check(wait(lambda: box.is_displayed()), "tapping a value opens its editor")
    box.clear()
    box.send_keys("-4.5")
    browser.find_element(By.ID, "editor-ok").click()
    check(wait(lambda: amp("/channel/1/peq/4") and num(amp("/channel/1/peq/4")[2]) == -4.5),
          "a typed gain reached the amplifier: %r" % amp("/channel/1/peq/4"))
    check(wait(lambda: browser.find_element(By.CSS_SELECTOR, '.band[data-band="3"] .gain').text == "-4.5"),
          "the page shows the typed gain")

    # Band bypass: off, then on again with its type kept.
    onoff = browser.find_element(By.CSS_SELECTOR, '.band[data-band="3"] .onoff')
    onoff.click()
    check(wait(lambda: amp("/channel/1/peq/4")[0] == "OFF"), "a band switched off on the amplifier")
    wait(lambda: onoff.text == "Off")
    onoff.click()
    check(wait(lambda: amp("/channel/1/peq/4")[0] == "PEQ"), "and on again with its type")

    # An edit through OSC shows on the page.
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.sendto(osc_message("/channel/1/peq/5", "sfff", "HS12", 5000.0, 3.0, 0.7), ("127.0.0.1", osc_port))
    check(wait(lambda: browser.find_element(By.CSS_SELECTOR, '.band[data-band="4"] .type').get_attribute("value") == "HS12"
               and browser.find_element(By.CSS_SELECTOR, '.band[data-band="4"] .gain').text == "+3.0"),
          "an OSC edit shows on the page")
    curve = js("return tessaroPage.state.curves[0]")
    check(curve and max(curve) > 2.5, "the curve follows it (max %.2f dB)" % (max(curve) if curve else 0))

    if shots:
        js("window.scrollTo(0, 0)")
        time.sleep(0.5)
        browser.save_screenshot(os.path.join(shots, "web-remote-phone.png"))

    # Under a finger on a 390 px phone.
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 390, "height": 844, "deviceScaleFactor": 2, "mobile": True})
    js("window.scrollTo(0, 0)")
    time.sleep(0.3)

    def touch(points):
        """One finger: down at the first point, through the others, up at the last."""
        actions = ActionBuilder(browser, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
        actions.pointer_action.move_to_location(int(points[0][0]), int(points[0][1])).pointer_down()
        for x, y in points[1:]:
            actions.pointer_action.move_to_location(int(x), int(y))
        actions.pointer_action.pointer_up()
        actions.perform()

    def line(x, y, dx, dy, steps=10):
        return [(x + dx * i / steps, y + dy * i / steps) for i in range(steps + 1)]

    def box(css):
        return js("""const e = document.querySelector(arguments[0]); if (!e) return null;
                     const r = e.getBoundingClientRect(); return {x: r.left, y: r.top, w: r.width, h: r.height};""", css)

    def amp_gain():
        held = amp("/channel/1/xover/gain")
        return num(held[0]) if held else None

    page_gain = lambda: js("return tessaroPage.state.gain[0]")
    start = amp_gain()
    slider = box("#gain")
    for x, where in ((slider["x"] + slider["w"] - 4, "right end"), (slider["x"] + 4, "left end")):
        touch([(x, slider["y"] + slider["h"] / 2)])
        time.sleep(0.6)
        check(amp_gain() == start and page_gain() == start,
              "a tap at the %s of the gain slider changes nothing: amplifier %r, page %r, was %r"
              % (where, amp_gain(), page_gain(), start))

    thumb = box("#gain .thumb")
    if check(thumb is not None, "the gain slider has a thumb to drag"):
        touch(line(thumb["x"] + thumb["w"] / 2, thumb["y"] + thumb["h"] / 2, 24, 0, 8))
        check(wait(lambda: amp_gain() > start and amp_gain() == page_gain()),
              "a drag of the thumb moves the gain: amplifier %r, page %r, was %r" % (amp_gain(), page_gain(), start))
    moved = amp_gain()

    # The bound is the program's, not only the page's script: a crafted message without the
    # confirmation the page sends after asking is refused and changes nothing.
    reason = browser.execute_async_script("""const done = arguments[arguments.length - 1];
        const ws = new WebSocket("ws://" + location.host + "/ws");
        ws.onopen = () => ws.send(JSON.stringify({ t: "set", a: "/channel/1/xover/gain", v: [12] }));
        ws.onmessage = (e) => { const m = JSON.parse(e.data); if (m.t === "error") { ws.close(); done(m.reason); } };
        setTimeout(() => done(null), 3000);""")
    time.sleep(0.5)
    check(reason and "more than 3 dB" in reason and amp_gain() == moved,
          "a crafted jump to +12 dB is refused: %r, the amplifier holds %r" % (reason, amp_gain()))

    # Typing a jump of more than 3 dB asks first: "Cancel" sends nothing, "OK" sends it.
    for accept in (False, True):
        js("window.scrollTo(0, 0)")
        browser.find_element(By.ID, "gain-value").click()
        field = browser.find_element(By.ID, "editor-input")
        wait(lambda: field.is_displayed())
        field.clear()
        field.send_keys("12")
        browser.find_element(By.ID, "editor-ok").click()
        question = wait(lambda: browser.switch_to.alert, 2)
        check(question is not None, "a typed jump to +12 dB asks first")
        if question:
            question.accept() if accept else question.dismiss()
        time.sleep(0.5)
        expected = 12.0 if accept else moved
        check(wait(lambda: amp_gain() == expected) and page_gain() == expected,
              "%s: the amplifier holds %r (expected %r)" % ("OK" if accept else "Cancel", amp_gain(), expected))
    for step in (9.0, 6.0, 3.0, 0.0):   # back to 0 dB for the pictures, 3 dB a message as OSC allows
        udp.sendto(osc_message("/channel/1/xover/gain", "f", step), ("127.0.0.1", osc_port))
        check(wait(lambda: amp_gain() == step), "OSC stepped the gain to %r: the amplifier holds %r" % (step, amp_gain()))

    # A swipe on the graph away from every handle scrolls the page.
    js("window.scrollTo(0, 0)")
    time.sleep(0.3)
    graph = box("#graph")
    empty = js("""const g = arguments[0], handles = [0, 1, 2, 3, 4, 5, 6, 7].map(b => tessaroPage.handle(b));
                  for (let y = g.y + g.h - 12; y > g.y; y -= 8) for (let x = g.x + 20; x < g.x + g.w - 20; x += 8)
                      if (handles.every(p => Math.hypot(p.x - x, p.y - y) > 45)) return {x, y};
                  return null;""", graph)
    touch(line(empty["x"], empty["y"], 0, -150))
    check(wait(lambda: js("return window.scrollY") > 60, 2), "a swipe on the graph scrolls the page: %r px" % js("return window.scrollY"))

    # A handle caught by the finger: a tremor beside its centre changes nothing, a drag edits and
    # does not scroll.
    js("window.scrollTo(0, 0)")
    time.sleep(0.3)
    before = amp("/channel/1/peq/1")
    handle = js("return tessaroPage.handle(0)")
    touch([(handle["x"] + 14, handle["y"] + 14), (handle["x"] + 16, handle["y"] + 14), (handle["x"] + 14, handle["y"] + 14)])
    time.sleep(0.6)
    check(amp("/channel/1/peq/1") == before, "a touch beside a handle's centre changes nothing: %r -> %r" % (before, amp("/channel/1/peq/1")))
    touch(line(handle["x"], handle["y"], 0, -40))
    after = wait(lambda: (lambda v: v if v and num(v[2]) > num(before[2]) + 3 else None)(amp("/channel/1/peq/1")))
    check(after is not None, "a handle dragged by a finger reached the amplifier: %r -> %r" % (before, after))
    check(js("return window.scrollY") == 0, "and the page did not scroll: %r px" % js("return window.scrollY"))
    if shots:
        js("window.scrollTo(0, 0)")
        time.sleep(0.3)
        browser.save_screenshot(os.path.join(shots, "web-remote-phone-390.png"))

    # The tablet layout.
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 1024, "height": 768, "deviceScaleFactor": 1, "mobile": True})
    js("window.scrollTo(0, 0)")
    time.sleep(0.5)
    width = js("return [document.documentElement.scrollWidth, window.innerWidth]")
    check(width[0] <= width[1], "no horizontal scroll at 1024 px: %r" % width)
    if shots:
        browser.save_screenshot(os.path.join(shots, "web-remote-tablet.png"))

    # A recall: slot 3 of the simulated amplifier holds a 2 ms delay on channel A.
    recall = browser.find_element(By.CSS_SELECTOR, '#slot-list button[data-slot="3"]')
    browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", recall)
    recall.click()
    check(wait(lambda: amp("/channel/1/delay") and abs(num(amp("/channel/1/delay")[0]) - 2.0) < 0.001),
          "a slot recall reached the amplifier: %r" % amp("/channel/1/delay"))
    check(wait(lambda: js("return tessaroPage.state.bands[0][3].gain") == 0), "the page shows the recalled bands")

finally:
    if browser is not None:
        browser.quit()
    serve.terminate()
    try:
        serve.wait(10)
    except subprocess.TimeoutExpired:
        serve.kill()
    shutil.rmtree(profile, ignore_errors=True)
    shutil.rmtree(home, ignore_errors=True)

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
